#pragma once

#include "core/shell/OperationLock.h"

#include <QAction>
#include <QPointer>
#include <QWidget>

namespace brisa {

// Adapters from widgets and menu actions to the control lock's callbacks. A control destroyed
// later is skipped.
inline ControlLock::Apply enabler(QWidget* widget)
{
    return [p = QPointer<QWidget>(widget)](bool on) { if (p) p->setEnabled(on); };
}
inline ControlLock::Apply enabler(QAction* action)
{
    return [p = QPointer<QAction>(action)](bool on) { if (p) p->setEnabled(on); };
}
inline ControlLock::Apply shower(QWidget* widget)
{
    return [p = QPointer<QWidget>(widget)](bool on) { if (p) p->setVisible(on); };
}
inline ControlLock::Apply shower(QAction* action)
{
    return [p = QPointer<QAction>(action)](bool on) { if (p) p->setVisible(on); };
}

} // namespace brisa

#pragma once

#include <QString>

class QWidget;

namespace brisa {

// Pop-up hints that follow the configurator's "Отображать подсказки" setting. A control gets its
// hint with setHint (instead of setToolTip); showHints switches every such hint below a window
// (its child widgets and the dialogs it owns) on or off. A hint set later below a window whose
// hints are off stays hidden until they are switched on.
void setHint(QWidget* control, const QString& hint);
// The hint text kept for control (shown or not); empty when it has none.
QString hintOf(const QWidget* control);
void showHints(QWidget* window, bool shown);

} // namespace brisa

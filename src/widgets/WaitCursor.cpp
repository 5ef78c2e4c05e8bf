/*
 * WaitCursor pushes one wait cursor onto Qt's override stack. WaitCursorPause pops every wait
 * cursor at the top of that stack, counts them, and pushes the same number back when it ends.
 */
#include "widgets/WaitCursor.h"

#include <QApplication>
#include <QCursor>

namespace brisa {

WaitCursor::WaitCursor()
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
}

WaitCursor::~WaitCursor()
{
    QApplication::restoreOverrideCursor();
}

WaitCursorPause::WaitCursorPause()
{
    // The loop stops at the first override that is not a wait cursor, and the overrides beneath it
    // stay.
    while (QApplication::overrideCursor() && QApplication::overrideCursor()->shape() == Qt::WaitCursor) {
        QApplication::restoreOverrideCursor();
        ++lifted_;
    }
}

WaitCursorPause::~WaitCursorPause()
{
    for (int i = 0; i < lifted_; ++i)
        QApplication::setOverrideCursor(Qt::WaitCursor);
}

} // namespace brisa

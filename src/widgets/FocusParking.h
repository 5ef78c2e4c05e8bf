#pragma once

#include <QWidget>

#include <initializer_list>

namespace brisa {

// Before controls are hidden or disabled while a job runs: when one of them has the keyboard
// focus, the focus goes to `to` (the page's list) instead of to whatever Qt would pick next,
// which may be a button that acts on the hardware ("Перезагрузка").
inline void parkFocus(QWidget* to, std::initializer_list<const QWidget*> leaving)
{
    for (const QWidget* w : leaving) {
        if (w && w->hasFocus()) {
            if (to && to->isVisible() && to->isEnabled())
                to->setFocus(Qt::OtherFocusReason);
            return;
        }
    }
}

} // namespace brisa

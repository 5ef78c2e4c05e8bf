/*
 * Keeps each control's hint text in a dynamic property and copies it into the tool tip only while
 * no ancestor carries the hints-off flag. showHints sets that flag on a window and rewrites the
 * tool tips of the window and every widget below it.
 */
#include "widgets/Hints.h"

#include <QVariant>
#include <QWidget>

namespace brisa {
namespace {

constexpr const char* HintProperty = "brisaHint";
constexpr const char* HintsOffProperty = "brisaHintsOff";

// True when a window above control has its hints switched off.
bool hintsOffAbove(const QWidget* control)
{
    // Walks the QObject parent chain, so a flag on any ancestor hides the hint.
    for (const QObject* o = control; o; o = o->parent()) {
        if (o->property(HintsOffProperty).toBool())
            return true;
    }
    return false;
}

} // namespace

void setHint(QWidget* control, const QString& hint)
{
    control->setProperty(HintProperty, hint);
    control->setToolTip(hintsOffAbove(control) ? QString() : hint);
}

QString hintOf(const QWidget* control)
{
    return control->property(HintProperty).toString();
}

void showHints(QWidget* window, bool shown)
{
    window->setProperty(HintsOffProperty, !shown);
    const auto apply = [shown](QWidget* w) {
        const QVariant hint = w->property(HintProperty);
        // Widgets that never got setHint keep their own tool tip untouched.
        if (hint.isValid())
            w->setToolTip(shown ? hint.toString() : QString());
    };
    apply(window);
    for (QWidget* w : window->findChildren<QWidget*>())
        apply(w);
}

} // namespace brisa

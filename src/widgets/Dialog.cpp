/*
 * Helpers that walk a window's circular focus chain choose which control gets the keyboard focus,
 * and Dialog uses them each time it is shown. Placement and activation go through showOverOwner,
 * which Dialog::showOver shares with windows that are not a Dialog. Enter reaches keyPressEvent
 * only after the focused control has ignored it; the dialog then presses its default button
 * through pressButton.
 */
#include "widgets/Dialog.h"

#include "widgets/FlatButton.h"

#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTabBar>
#include <QToolButton>

#include <algorithm>

namespace brisa {
namespace {

// A control qualifies only if it is a strict descendant of window rather than a window of its own,
// is visible relative to window (so controls on hidden pages are skipped), is enabled, and has the
// Tab bit in its focus policy; ClickFocus alone fails the mask.
bool takesTabFocus(const QWidget* window, const QWidget* w)
{
    return w != window && !w->isWindow() && window->isAncestorOf(w) && w->isVisibleTo(window) && w->isEnabled()
        && (w->focusPolicy() & Qt::TabFocus) == Qt::TabFocus;
}

bool isButton(const QWidget* w)
{
    // A QTabBar counts as a button so that a tab strip is never chosen as the first input.
    return qobject_cast<const QPushButton*>(w) || qobject_cast<const QToolButton*>(w)
        || qobject_cast<const FlatButton*>(w) || qobject_cast<const QTabBar*>(w);
}

void pressButton(QWidget* button)
{
    // Only the two kinds that setDefaultButton accepts can be pressed; any other widget is
    // ignored.
    if (auto* flat = qobject_cast<FlatButton*>(button))
        flat->click();
    else if (auto* push = qobject_cast<QPushButton*>(button))
        push->click();
}

} // namespace

QWidget* firstInputOf(QWidget* window)
{
    QWidget* firstFocusable = nullptr;
    // The chain is circular, so the walk ends when it comes back to window; the null test guards
    // against a broken chain.
    for (QWidget* w = window->nextInFocusChain(); w && w != window; w = w->nextInFocusChain()) {
        if (!takesTabFocus(window, w))
            continue;
        if (!isButton(w))
            return w;
        // The first button is kept as the fallback for a window with no input.
        if (!firstFocusable)
            firstFocusable = w;
    }
    return firstFocusable;
}

QWidget* firstListOrInputOf(QWidget* page)
{
    // The focus chain runs through the whole window, not just page, so the walk passes widgets
    // outside page until it wraps back to page.
    for (QWidget* w = page->nextInFocusChain(); w && w != page; w = w->nextInFocusChain()) {
        if (!page->isAncestorOf(w))
            continue;
        if (!takesTabFocus(page, w))
            continue;
        if (qobject_cast<QAbstractItemView*>(w) || qobject_cast<QLineEdit*>(w) || qobject_cast<QAbstractSpinBox*>(w)
            || qobject_cast<QComboBox*>(w) || qobject_cast<QTextEdit*>(w) || qobject_cast<QPlainTextEdit*>(w))
            return w;
    }
    return nullptr;
}

int captionFitWidth(const QWidget* window)
{
    const QFontMetrics metrics(window->font());
    // For example, a title 200 pixels wide gives 200 * 5 / 4 + 110 = 360.
    return metrics.horizontalAdvance(window->windowTitle()) * 5 / 4 + 110;
}

void moveToEndOfTabOrder(QWidget* widget)
{
    QWidget* window = widget->window();
    // In the circular chain, the widget before the window is the last one in Tab order.
    QWidget* last = window->previousInFocusChain();
    if (last && last != widget && last != window)
        QWidget::setTabOrder(last, widget);
}

void focusAndSelect(QWidget* input)
{
    if (!input)
        return;
    input->setFocus(Qt::TabFocusReason);
    if (auto* edit = qobject_cast<QLineEdit*>(input))
        edit->selectAll();
    else if (auto* spin = qobject_cast<QAbstractSpinBox*>(input))
        spin->selectAll();
}

void showOverOwner(QWidget* window, QWidget* owner)
{
    // A window is placed only when it is first shown, and only over a visible top-level window
    // other than itself; a window that is already visible keeps its position.
    if (!window->isVisible() && owner) {
        const QWidget* top = owner->window();
        if (top != window && top->isVisible()) {
            // Centred over the owner, but inside the owner's screen: a window larger than its
            // owner (the journal over the monitor) would otherwise open partly off the screen.
            const QSize size = window->testAttribute(Qt::WA_Resized)
                                   ? window->size()
                                   : window->sizeHint().expandedTo(window->minimumSize());
            // size is the size the user or code gave the window, or else its size hint grown to at
            // least its minimum size.
            QPoint at = top->frameGeometry().center() - QPoint(size.width() / 2, size.height() / 2);
            if (const QScreen* screen = top->screen()) {
                const QRect free = screen->availableGeometry();
                // The max keeps the clamp range valid when the window is wider than the screen,
                // which pins the window to the left edge. For example, on a screen 0..1919 with a
                // width of 800, x = 1500 becomes 1120.
                at.setX(std::clamp(at.x(), free.left(), std::max(free.left(), free.right() + 1 - size.width())));
                at.setY(std::clamp(at.y(), free.top(), std::max(free.top(), free.bottom() + 1 - size.height())));
            }
            window->move(at);
        }
    }
    window->show();
    window->raise();
    window->activateWindow();
}

Dialog::Dialog(QWidget* parent, Qt::WindowFlags flags) : QDialog(parent, flags)
{
}

void Dialog::setFirstInput(QWidget* input)
{
    firstInput_ = input;
}

QWidget* Dialog::firstInput() const
{
    // firstInput_ becomes null when its control is destroyed; a control that is hidden or disabled
    // also falls back to the search.
    if (firstInput_ && takesTabFocus(this, firstInput_))
        return firstInput_;
    return firstInputOf(const_cast<Dialog*>(this));
}

void Dialog::setDefaultButton(FlatButton* button)
{
    defaultButton_ = button;
}

void Dialog::setDefaultButton(QPushButton* button)
{
    defaultButton_ = button;
    if (button) {
        // The QPushButton is also marked as the default, so that the style draws it as one.
        button->setAutoDefault(true);
        button->setDefault(true);
    }
}

void Dialog::showOver(QWidget* owner)
{
    // Read before showing: a dialog that is already visible gets no showEvent, so its focus is set
    // here instead.
    const bool wasVisible = isVisible();
    showOverOwner(this, owner ? owner : parentWidget());
    if (wasVisible)
        focusFirstInput();
}

void Dialog::focusFirstInput()
{
    focusAndSelect(firstInput());
}

void Dialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    focusFirstInput();
}

void Dialog::keyPressEvent(QKeyEvent* event)
{
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // Keypad Enter carries KeypadModifier. Enter with Shift, Ctrl or Alt goes on to QDialog.
    const bool plain = event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier;
    if (enter && plain && defaultButton_) {
        // Not after the focused control's own Enter handling closed the dialog.
        if (isVisible() && defaultButton_->isVisibleTo(this) && defaultButton_->isEnabled())
            pressButton(defaultButton_);
        // Accepted even when nothing was pressed, so QDialog does not also act on this Enter.
        event->accept();
        return;
    }
    // Esc and all other keys keep QDialog's handling.
    QDialog::keyPressEvent(event);
}

} // namespace brisa

/*
 * FlatButton and ColourPanel are QLabels made clickable. Each colour change goes through a painter
 * routine that writes the label's palette through applyColours, which does nothing when the
 * colours are unchanged. FlatButton moves between its normal, pressed and hover colours on mouse,
 * key, enable and focus events, and remembers the colour shown in current_. It emits clicked()
 * only through click(), which is gated on isEnabled. ColourPanel has no pressed state and emits
 * clicked() directly. Both draw their dashed focus mark after the label has painted itself.
 */
#include "widgets/FlatButton.h"

#include "widgets/WinColours.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

namespace brisa {
namespace {

// Background and text colour through the palette: unlike a style sheet, a palette change
// neither re-polishes the widget nor disturbs its parent's layout, so an indicator that changes
// colour many times a second repaints only itself.
void applyColours(QWidget& widget, const QColor& fill, const QColor& text)
{
    QPalette palette = widget.palette();
    // Returning early avoids a palette change, and the repaint it causes, when an indicator is set
    // again to the colour it already shows.
    if (palette.color(QPalette::Window) == fill && palette.color(QPalette::WindowText) == text)
        return;
    palette.setColor(QPalette::Window, fill);
    palette.setColor(QPalette::WindowText, text);
    widget.setPalette(palette);
}

} // namespace

FlatButton::FlatButton(const QString& text, QWidget* parent) : QLabel(text, parent)
{
    setAlignment(Qt::AlignCenter);
    setAutoFillBackground(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    paintColour(normal_);
}

void FlatButton::click()
{
    // Mouse releases, key releases and Dialog's Enter all reach clicked() through this check.
    if (isEnabled())
        emit clicked();
}

QSize FlatButton::sizeHint() const
{
    // For example, a label hint of 40x16 becomes 56x20.
    return QLabel::sizeHint() + QSize(2 * TextPadding, 4);
}

QSize FlatButton::minimumSizeHint() const
{
    return QLabel::minimumSizeHint() + QSize(2 * TextPadding, 4);
}

bool FlatButton::isPressKey(int key)
{
    return key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space;
}

void FlatButton::keyPressEvent(QKeyEvent* event)
{
    // Any modifier other than the keypad one leaves the key to QLabel, so Shift+Space does not
    // press the button.
    if (!isPressKey(event->key()) || (event->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
        return QLabel::keyPressEvent(event);
    // The key is accepted even when it is ignored (disabled or auto-repeat), so it does not
    // propagate to a parent Dialog, which would otherwise press its default button as well.
    event->accept();
    if (!event->isAutoRepeat() && isEnabled()) {
        keyDown_ = event->key();
        paintColour(pressed_);
    }
}

void FlatButton::keyReleaseEvent(QKeyEvent* event)
{
    if (!isPressKey(event->key()))
        return QLabel::keyReleaseEvent(event);
    event->accept();
    // Only the release of the key recorded on press clicks; keyDown_ is 0 when no key is held, and
    // 0 never matches a press key.
    if (event->isAutoRepeat() || event->key() != keyDown_)
        return;
    keyDown_ = 0;
    paintColour(normal_);
    click();
}

void FlatButton::focusInEvent(QFocusEvent* event)
{
    QLabel::focusInEvent(event);
    // The repaint adds or removes the focus mark.
    update();
}

void FlatButton::focusOutEvent(QFocusEvent* event)
{
    // A key held while the focus leaves does not press the button.
    if (keyDown_) {
        keyDown_ = 0;
        paintColour(normal_);
    }
    QLabel::focusOutEvent(event);
    update();
}

void FlatButton::paintEvent(QPaintEvent* event)
{
    QLabel::paintEvent(event);
    if (!hasFocus())
        return;
    QPainter painter(this);
    // The mark takes the text colour; by default it is the colour readable on the colour shown
    // now.
    QPen pen(text_ ? toQColor(*text_) : textColourOn(current_));
    pen.setStyle(Qt::DashLine);
    pen.setWidth(1);
    painter.setPen(pen);
    // A 1-pixel outline drawn with drawRect covers one extra pixel to the right and bottom, so -3
    // leaves the same 2-pixel margin as the top and left. For example, a 60x20 button is outlined
    // from x = 2 to x = 57.
    painter.drawRect(rect().adjusted(2, 2, -3, -3));
}

void FlatButton::setColours(WinColour normal, WinColour pressed, std::optional<WinColour> hover)
{
    normal_ = normal;
    pressed_ = pressed;
    hover_ = hover;
    // The button is repainted in its normal colour even if it was pressed or hovered at that
    // moment.
    paintColour(normal_);
}

void FlatButton::setNormalColour(WinColour normal)
{
    normal_ = normal;
    paintColour(normal_);
}

void FlatButton::setTextColour(WinColour colour)
{
    text_ = colour;
    // The current background is kept; only the text colour changes.
    paintColour(current_);
}

QColor disabledFill(WinColour colour)
{
    // A light grey that keeps a trace of the colour's brightness, so that a row of disabled
    // buttons still reads as buttons but none looks ready to act.
    const int grey = qGray(toQColor(colour).rgb());
    // For example, black gives 206 and white gives 231, so every disabled fill stays between 206
    // and 231.
    const int v = 206 + grey / 10;
    return QColor(v, v, v);
}

void FlatButton::paintColour(WinColour colour)
{
    current_ = colour;
    if (!isEnabled()) {
        // current_ still records the requested colour, while a disabled button shows grey text
        // whatever text_ holds.
        applyColours(*this, disabledFill(colour), QColor(0x80, 0x80, 0x80));
        return;
    }
    // The default text colour is chosen against normal_, so the text keeps the same colour while
    // the button is pressed or hovered.
    applyColours(*this, toQColor(colour), text_ ? toQColor(*text_) : textColourOn(normal_));
}

void FlatButton::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        paintColour(pressed_);
    QLabel::mousePressEvent(event);
}

void FlatButton::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return QLabel::mouseReleaseEvent(event);
    // Releasing outside the button restores the normal colour and does not click, which lets a
    // press be cancelled by dragging away.
    const bool inside = rect().contains(event->position().toPoint());
    // If a hover colour is set, a release inside shows it, because the pointer is still over the
    // button.
    paintColour(inside && hover_ ? *hover_ : normal_);
    if (inside)
        click();
}

void FlatButton::enterEvent(QEnterEvent* event)
{
    if (hover_ && isEnabled())
        paintColour(*hover_);
    QLabel::enterEvent(event);
}

void FlatButton::leaveEvent(QEvent* event)
{
    if (hover_)
        paintColour(normal_);
    QLabel::leaveEvent(event);
}

void FlatButton::changeEvent(QEvent* event)
{
    // The button is repainted in grey when disabled and in its normal colour when enabled again.
    if (event->type() == QEvent::EnabledChange)
        paintColour(normal_);
    QLabel::changeEvent(event);
}

ColourPanel::ColourPanel(const QString& text, QWidget* parent) : QLabel(text, parent)
{
    setAlignment(Qt::AlignCenter);
    setAutoFillBackground(true);
    restyle();
}

void ColourPanel::setColour(WinColour colour)
{
    colour_ = colour;
    restyle();
}

void ColourPanel::setTextColour(WinColour colour)
{
    text_ = colour;
    restyle();
}

void ColourPanel::restyle()
{
    // The default text colour is the one readable on the panel's own colour.
    applyColours(*this, toQColor(colour_), text_ ? toQColor(*text_) : textColourOn(colour_));
}

void ColourPanel::setRaised(bool raised)
{
    raised_ = raised;
    update();
}

void ColourPanel::setKeyboardClickable(bool on)
{
    // The focus policy also serves as the flag that keyPressEvent tests; NoFocus removes the panel
    // from the Tab order.
    setFocusPolicy(on ? Qt::StrongFocus : Qt::NoFocus);
}

void ColourPanel::keyPressEvent(QKeyEvent* event)
{
    const int key = event->key();
    // Unlike FlatButton, the panel emits on key press rather than release and does not check
    // modifiers.
    if (focusPolicy() != Qt::NoFocus && !event->isAutoRepeat()
        && (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space)) {
        event->accept();
        emit clicked();
        return;
    }
    QLabel::keyPressEvent(event);
}

void ColourPanel::focusInEvent(QFocusEvent* event)
{
    QLabel::focusInEvent(event);
    update();
}

void ColourPanel::focusOutEvent(QFocusEvent* event)
{
    QLabel::focusOutEvent(event);
    update();
}

void ColourPanel::paintEvent(QPaintEvent* event)
{
    QLabel::paintEvent(event);
    if (hasFocus()) {
        QPainter painter(this);
        QPen pen(text_ ? toQColor(*text_) : textColourOn(colour_));
        pen.setStyle(Qt::DashLine);
        painter.setPen(pen);
        painter.drawRect(rect().adjusted(2, 2, -3, -3));
    }
    // The raised edge is drawn over both the label and the focus mark.
    if (!raised_)
        return;
    QPainter painter(this);
    const QRect r = rect();
    const QColor base = toQColor(colour_);
    painter.setPen(base.lighter(160));
    painter.drawLine(r.topLeft(), r.topRight());
    painter.drawLine(r.topLeft(), r.bottomLeft());
    // darker(180) divides the brightness by 1.8. The bottom and right lines lie on the last pixel
    // row and column, because r.bottom() is height - 1.
    painter.setPen(base.darker(180));
    painter.drawLine(r.bottomLeft(), r.bottomRight());
    painter.drawLine(r.topRight(), r.bottomRight());
}

void ColourPanel::mouseReleaseEvent(QMouseEvent* event)
{
    // There is no pressed colour; a left release inside the panel is the click.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
    QLabel::mouseReleaseEvent(event);
}

} // namespace brisa

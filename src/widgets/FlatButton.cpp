#include "widgets/FlatButton.h"

#include "widgets/WinColours.h"

#include <QMouseEvent>

namespace brisa {
namespace {

// Background and text colour through the palette: unlike a style sheet, a palette change
// neither re-polishes the widget nor disturbs its parent's layout, so an indicator that changes
// colour many times a second repaints only itself.
void applyColours(QWidget& widget, WinColour background, const QColor& text)
{
    QPalette palette = widget.palette();
    const QColor fill = toQColor(background);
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
    paintColour(normal_);
}

void FlatButton::setColours(WinColour normal, WinColour pressed, std::optional<WinColour> hover)
{
    normal_ = normal;
    pressed_ = pressed;
    hover_ = hover;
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
    paintColour(current_);
}

void FlatButton::paintColour(WinColour colour)
{
    current_ = colour;
    QColor text = text_ ? toQColor(*text_) : textColourOn(normal_);
    if (!isEnabled())
        text = QColor(0xA0, 0xA0, 0xA0);
    applyColours(*this, colour, text);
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
    const bool inside = rect().contains(event->position().toPoint());
    paintColour(inside && hover_ ? *hover_ : normal_);
    if (inside)
        emit clicked();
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
    applyColours(*this, colour_, text_ ? toQColor(*text_) : textColourOn(colour_));
}

void ColourPanel::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
    QLabel::mouseReleaseEvent(event);
}

} // namespace brisa

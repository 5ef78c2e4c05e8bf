#pragma once

#include "core/platform/Colours.h"

#include <QLabel>

#include <optional>

namespace brisa {

// A button made of a flat coloured panel: it takes its pressed colour on mouse-down and its
// normal colour on mouse-up, optionally a hover colour while the pointer is over it, and emits
// clicked() when released over it. It is in the Tab order: focused, it shows a dashed focus mark
// and Enter or Space press it (pressed colour while the key is down, clicked() on release).
// Disabled, it is drawn grey (background and text) and ignores the mouse and the keyboard.
class FlatButton : public QLabel {
    Q_OBJECT
public:
    explicit FlatButton(const QString& text, QWidget* parent = nullptr);

    void setColours(WinColour normal, WinColour pressed, std::optional<WinColour> hover = std::nullopt);
    void setNormalColour(WinColour normal);
    // Text colour; by default readable on the normal colour.
    void setTextColour(WinColour colour);
    WinColour normalColour() const { return normal_; }
    WinColour pressedColour() const { return pressed_; }
    // The colour shown now.
    WinColour currentColour() const { return current_; }
    // Presses the button from code as a click would (nothing when disabled).
    void click();

    // A layout gives the button its text and some air on both sides (the focus mark is drawn
    // inside the edge), so that the text is never cut.
    static constexpr int TextPadding = 8;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void paintColour(WinColour colour);
    static bool isPressKey(int key);

    WinColour normal_ = colours::Silver;
    WinColour pressed_ = colours::Gray;
    std::optional<WinColour> hover_;
    std::optional<WinColour> text_;
    WinColour current_ = colours::Silver;
    int keyDown_ = 0; // the Enter or Space key held on the button, 0 when none
};

// The light grey a disabled button is drawn in instead of its colour.
QColor disabledFill(WinColour colour);

// A plain coloured panel with centred text (status panels, indicators).
class ColourPanel : public QLabel {
    Q_OBJECT
public:
    explicit ColourPanel(const QString& text = {}, QWidget* parent = nullptr);
    void setColour(WinColour colour);
    void setTextColour(WinColour colour);
    WinColour colour() const { return colour_; }
    // A raised edge (light top and left, dark bottom and right) that sets the panel apart from
    // a neighbour of the same colour.
    void setRaised(bool raised);
    // A panel that acts as a choice when clicked (an address panel) can be reached with Tab and
    // chosen with Enter or Space too; it shows the dashed focus mark of the flat buttons.
    void setKeyboardClickable(bool on);

signals:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void restyle();
    bool raised_ = false;
    WinColour colour_ = colours::Silver;
    std::optional<WinColour> text_;
};

} // namespace brisa

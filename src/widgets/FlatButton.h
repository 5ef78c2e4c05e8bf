#pragma once

#include "core/shell/Colours.h"

#include <QLabel>

#include <optional>

namespace brisa {

// A button made of a flat coloured panel: it takes its pressed colour on mouse-down and its
// normal colour on mouse-up, optionally a hover colour while the pointer is over it, and emits
// clicked() when released over it. Disabled, it greys its text and ignores the mouse.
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

signals:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void paintColour(WinColour colour);

    WinColour normal_ = colours::Silver;
    WinColour pressed_ = colours::Gray;
    std::optional<WinColour> hover_;
    std::optional<WinColour> text_;
    WinColour current_ = colours::Silver;
};

// A plain coloured panel with centred text (status panels, indicators).
class ColourPanel : public QLabel {
    Q_OBJECT
public:
    explicit ColourPanel(const QString& text = {}, QWidget* parent = nullptr);
    void setColour(WinColour colour);
    void setTextColour(WinColour colour);
    WinColour colour() const { return colour_; }

signals:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void restyle();
    WinColour colour_ = colours::Silver;
    std::optional<WinColour> text_;
};

} // namespace brisa

#pragma once

#include "core/luminaires/ColourTemperature.h"

#include <QWidget>

#include <array>
#include <functional>
#include <optional>
#include <variant>

class QLabel;
class QLineEdit;
class QSlider;
class QSpinBox;

namespace brisa {

class FlatButton;

// The luminaire page "Цветовая температура" of tunable-white gear: the current colour with a
// slider and a field in kelvin inside the luminaire's range, the physical and set ranges, the
// power-on and system-failure colours, a colour for each scene, and the buttons "Холоднее" and
// "Теплее". It shows a readout and hands the edited colours to the store; values that did not
// answer show "--" and are not written. The DALI exchanges are the core's (ColourTemperature).
class ColourTemperaturePage final : public QWidget {
    Q_OBJECT
public:
    explicit ColourTemperaturePage(QWidget* parent = nullptr);

    void show(const luminaires::TcReading& reading);
    const luminaires::TcReading& reading() const { return reading_; }
    // The colours to store, or the first problem (its text for the user).
    std::variant<luminaires::TcTargets, QString> targets() const;
    // A new current colour read after a step (empty: it did not answer).
    void showCurrent(std::optional<int> mirek);

    QSlider* slider() const { return slider_; }
    QSpinBox* kelvinField() const { return kelvin_; }
    QLabel* currentLabel() const { return currentLabel_; }
    QLabel* physicalRangeLabel() const { return physical_; }
    QLabel* setRangeLabel() const { return limits_; }
    QLineEdit* powerOnField() const { return powerOn_; }
    QLineEdit* systemFailureField() const { return systemFailure_; }
    QLineEdit* sceneField(int n) const { return scenes_[static_cast<std::size_t>(n)]; }
    FlatButton* coolerButton() const { return cooler_; }
    FlatButton* warmerButton() const { return warmer_; }

signals:
    // "Холоднее" (true) or "Теплее" (false).
    void stepRequested(bool cooler);

private:
    static QString fieldText(const std::optional<int>& mirek);
    void setCurrentEnabled(bool on);

    luminaires::TcReading reading_;
    std::optional<std::pair<int, int>> range_;
    bool currentKnown_ = false;
    QSlider* slider_ = nullptr;
    QSpinBox* kelvin_ = nullptr;
    QLabel* currentLabel_ = nullptr;
    QLabel* physical_ = nullptr;
    QLabel* limits_ = nullptr;
    QLineEdit* powerOn_ = nullptr;
    QLineEdit* systemFailure_ = nullptr;
    std::array<QLineEdit*, luminaires::SceneCount> scenes_{};
    FlatButton* cooler_ = nullptr;
    FlatButton* warmer_ = nullptr;
};

} // namespace brisa

#pragma once

#include "widgets/Dialog.h"

class QLabel;
class QSlider;

namespace brisa {

class FlatButton;

// "Калькулятор яркости DALI": two coupled vertical sliders, the DALI level (0..254, top = 254)
// and the light output (0..100 %, top = 100), converted through the core's level curve. A
// position set by the program is handled like one set by the user, so a level settles on the
// level its whole percentage converts back to (150 -> 144, 50 -> 15). Modeless; the sliders keep
// their positions between openings.
class BrightnessCalculator final : public Dialog {
    Q_OBJECT
public:
    explicit BrightnessCalculator(QWidget* parent = nullptr);

    // Opens it (centred over its parent) without blocking.
    void open();

    QSlider* levelSlider() const { return level_; }
    QSlider* percentSlider() const { return percent_; }
    QLabel* levelLabel() const { return levelValue_; }
    QLabel* percentLabel() const { return percentValue_; }
    // Moves the level slider as the user would (level 0..254).
    void chooseLevel(int level);
    void choosePercent(int percent);

private:
    void onLevelSlider(int position);
    void onPercentSlider(int position);

    QSlider* level_ = nullptr;
    QSlider* percent_ = nullptr;
    QLabel* levelValue_ = nullptr;
    QLabel* percentValue_ = nullptr;
    FlatButton* ok_ = nullptr;
};

} // namespace brisa

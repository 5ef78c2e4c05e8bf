/*
 * Converts between a DALI level and a real brightness percentage with two linked vertical sliders.
 * The conversion itself belongs to LevelCurve. Moving either slider updates its label and moves
 * the other slider to the matching value. That slider's handler then runs in turn, and the
 * exchange ends once a setValue no longer changes the value. chooseLevel and choosePercent set a
 * value from code and go through the same handlers.
 */
#include "configurator/luminaires/BrightnessCalculator.h"

#include "core/luminaires/LevelCurve.h"
#include "widgets/FlatButton.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QSlider>
#include <QVBoxLayout>

namespace brisa {

using luminaires::LevelCurve;

namespace {

QSlider* verticalSlider(const char* name, int max, QWidget* parent)
{
    auto* s = new QSlider(Qt::Vertical, parent);
    s->setObjectName(QString::fromLatin1(name));
    // The slider's value is a position counted from the top, so the shown value is max - position.
    s->setRange(0, max);
    // Position 0 at the top means the highest value.
    s->setInvertedAppearance(true);
    s->setInvertedControls(true);
    s->setMinimumHeight(220);
    return s;
}

} // namespace

BrightnessCalculator::BrightnessCalculator(QWidget* parent) : Dialog(parent)
{
    setObjectName(QStringLiteral("Form15"));
    setWindowTitle(QStringLiteral("Калькулятор яркости DALI"));
    setModal(false);
    auto* root = new QVBoxLayout(this);
    auto* row = new QHBoxLayout;

    auto* levelGroup = new QGroupBox(QStringLiteral("Яркость DALI:"), this);
    auto* lg = new QVBoxLayout(levelGroup);
    lg->addWidget(new QLabel(QStringLiteral("0...254"), levelGroup));
    // Both sliders start at position 0, the top, which matches these initial labels of 254 and
    // 100.
    levelValue_ = new QLabel(QStringLiteral("254"), levelGroup);
    levelValue_->setObjectName(QStringLiteral("lRel"));
    lg->addWidget(levelValue_);
    level_ = verticalSlider("tbRel", LevelCurve::MaxLevel, levelGroup);
    lg->addWidget(level_, 1, Qt::AlignHCenter);
    row->addWidget(levelGroup);

    auto* percentGroup = new QGroupBox(QStringLiteral("Реальная яркость:"), this);
    auto* pg = new QVBoxLayout(percentGroup);
    pg->addWidget(new QLabel(QStringLiteral("0...100%"), percentGroup));
    percentValue_ = new QLabel(QStringLiteral("100"), percentGroup);
    percentValue_->setObjectName(QStringLiteral("lReal"));
    pg->addWidget(percentValue_);
    percent_ = verticalSlider("tbReal", 100, percentGroup);
    pg->addWidget(percent_, 1, Qt::AlignHCenter);
    row->addWidget(percentGroup);
    root->addLayout(row);

    ok_ = new FlatButton(QStringLiteral("Ok"), this);
    ok_->setObjectName(QStringLiteral("bOk"));
    ok_->setColours(4210688, 0x808080);
    ok_->setMinimumHeight(26);
    root->addWidget(ok_);
    connect(ok_, &FlatButton::clicked, this, &QDialog::accept);
    setDefaultButton(ok_);

    connect(level_, &QSlider::valueChanged, this, &BrightnessCalculator::onLevelSlider);
    connect(percent_, &QSlider::valueChanged, this, &BrightnessCalculator::onPercentSlider);
    // The size is fixed at the layout's preferred size, once all widgets are in place.
    setFixedSize(sizeHint());
}

void BrightnessCalculator::open()
{
    setFirstInput(level_);
    showOver();
}

void BrightnessCalculator::onLevelSlider(int position)
{
    const int level = LevelCurve::MaxLevel - position;
    levelValue_->setNum(level);
    // For example, at position 0 the level is MaxLevel. Its percentage p puts the other slider at
    // position 100 - p.
    percent_->setValue(100 - LevelCurve::percent(level));
}

void BrightnessCalculator::onPercentSlider(int position)
{
    const int percent = 100 - position;
    percentValue_->setNum(percent);
    level_->setValue(LevelCurve::MaxLevel - LevelCurve::levelForPercent(percent));
}

// chooseLevel and choosePercent convert the value to a position the same way the handlers convert
// back. The label and the other slider follow through valueChanged.
void BrightnessCalculator::chooseLevel(int level) { level_->setValue(LevelCurve::MaxLevel - level); }

void BrightnessCalculator::choosePercent(int percent) { percent_->setValue(100 - percent); }

} // namespace brisa

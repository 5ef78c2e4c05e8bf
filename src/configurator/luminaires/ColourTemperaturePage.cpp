/*
 * Builds the tunable-white colour page and moves colours between a core reading and the user.
 * show() fills the range labels, sizes the kelvin slider and field to the set range, and writes
 * each stored colour as text. showCurrent() refreshes the current colour after a step. targets()
 * parses the edits back into mirek through parseColourField. range_ and currentKnown_ are written
 * by show() and showCurrent() and read by targets(), so targets() only reflects the last reading
 * shown. The slider and field mirror each other through signals, which are blocked while the
 * program sets them.
 */
#include "configurator/luminaires/ColourTemperaturePage.h"

#include "widgets/FlatButton.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>
#include <QVBoxLayout>

namespace brisa {

using namespace luminaires;

namespace {

// Gives the range warmest end first, in kelvin. It gives "--" when either end did not answer or
// does not convert, so a half-known range is never shown.
QString rangeText(const std::optional<int>& cool, const std::optional<int>& warm)
{
    const auto c = cool ? kelvinFromMirek(*cool) : std::nullopt;
    const auto w = warm ? kelvinFromMirek(*warm) : std::nullopt;
    if (!c || !w)
        return QStringLiteral("--");
    return QStringLiteral("%1..%2 K").arg(*w).arg(*c);
}

// The validator takes up to seven digits, "--" or nothing. An empty field shows the placeholder,
// which is how fieldText() shows a colour that is not set.
QLineEdit* colourEdit(const QString& objectName, QWidget* parent)
{
    auto* e = new QLineEdit(QStringLiteral("--"), parent);
    e->setObjectName(objectName);
    e->setPlaceholderText(QStringLiteral("не задана"));
    e->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,7}|--")), e));
    e->setMaximumWidth(90);
    return e;
}

} // namespace

ColourTemperaturePage::ColourTemperaturePage(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("tsCGColour"));
    auto* page = new QVBoxLayout(this);

    auto* current = new QGroupBox(QStringLiteral("ТЕКУЩАЯ ЦВЕТОВАЯ ТЕМПЕРАТУРА"), this);
    auto* cl = new QGridLayout(current);
    currentLabel_ = new QLabel(QStringLiteral("--"), current);
    currentLabel_->setObjectName(QStringLiteral("lTcCurrent"));
    slider_ = new QSlider(Qt::Horizontal, current);
    slider_->setObjectName(QStringLiteral("tbTcCurrent"));
    kelvin_ = new QSpinBox(current);
    kelvin_->setObjectName(QStringLiteral("eTcCurrent"));
    kelvin_->setSuffix(QStringLiteral(" K"));
    kelvin_->setSpecialValueText(QStringLiteral("--"));
    warmer_ = new FlatButton(QStringLiteral("Теплее"), current);
    warmer_->setObjectName(QStringLiteral("bTcWarmer"));
    cooler_ = new FlatButton(QStringLiteral("Холоднее"), current);
    cooler_->setObjectName(QStringLiteral("bTcCooler"));
    // Warm amber and cool blue panels, each darker while pressed.
    warmer_->setColours(0x3A8FD9, 0x2A6FB0);
    cooler_->setColours(0xD9A05A, 0xB07A3A);
    for (FlatButton* b : {warmer_, cooler_}) {
        b->setMinimumWidth(90);
        b->setAlignment(Qt::AlignCenter);
        b->setToolTip(b == warmer_ ? QStringLiteral("Цветовая температура на шаг теплее")
                                   : QStringLiteral("Цветовая температура на шаг холоднее"));
    }
    cl->addWidget(new QLabel(QStringLiteral("Сейчас:"), current), 0, 0);
    cl->addWidget(currentLabel_, 0, 1);
    cl->addWidget(warmer_, 1, 0);
    cl->addWidget(slider_, 1, 1);
    cl->addWidget(cooler_, 1, 2);
    cl->addWidget(new QLabel(QStringLiteral("Новая:"), current), 2, 0);
    cl->addWidget(kelvin_, 2, 1, Qt::AlignLeft);
    page->addWidget(current);

    auto* range = new QGroupBox(QStringLiteral("ДИАПАЗОН"), this);
    auto* rl = new QGridLayout(range);
    physical_ = new QLabel(QStringLiteral("--"), range);
    physical_->setObjectName(QStringLiteral("lTcPhysical"));
    limits_ = new QLabel(QStringLiteral("--"), range);
    limits_->setObjectName(QStringLiteral("lTcLimits"));
    rl->addWidget(new QLabel(QStringLiteral("Физический:"), range), 0, 0);
    rl->addWidget(physical_, 0, 1);
    rl->addWidget(new QLabel(QStringLiteral("Установленный:"), range), 1, 0);
    rl->addWidget(limits_, 1, 1);
    rl->setColumnStretch(1, 1);
    page->addWidget(range);

    auto* stored = new QGroupBox(QStringLiteral("ЦВЕТ ПРИ ВКЛЮЧЕНИИ И ПРИ СБОЕ"), this);
    auto* sl = new QGridLayout(stored);
    powerOn_ = colourEdit(QStringLiteral("eTcPowerOn"), stored);
    systemFailure_ = colourEdit(QStringLiteral("eTcSysFailure"), stored);
    sl->addWidget(new QLabel(QStringLiteral("POWER ON, K"), stored), 0, 0);
    sl->addWidget(powerOn_, 0, 1);
    sl->addWidget(new QLabel(QStringLiteral("SYS. FAILURE, K"), stored), 0, 2);
    sl->addWidget(systemFailure_, 0, 3);
    sl->setColumnStretch(4, 1);
    page->addWidget(stored);

    auto* scenes = new QGroupBox(QStringLiteral("ЦВЕТ СЦЕН, K"), this);
    auto* scl = new QGridLayout(scenes);
    // Four scenes go to a row, each as a caption and field pair. Scene 5, for example, lands on
    // row 1, in columns 2 and 3.
    for (int n = 0; n < SceneCount; ++n) {
        auto* e = colourEdit(QStringLiteral("eTcScene%1").arg(n), scenes);
        scenes_[static_cast<std::size_t>(n)] = e;
        scl->addWidget(new QLabel(QStringLiteral("Сцена %1").arg(n), scenes), n / 4, (n % 4) * 2);
        scl->addWidget(e, n / 4, (n % 4) * 2 + 1);
    }
    page->addWidget(scenes);
    page->addStretch();

    // The slider runs in kelvin from warm (left) to cool (right); the field follows it and back.
    connect(slider_, &QSlider::valueChanged, kelvin_, &QSpinBox::setValue);
    connect(kelvin_, qOverload<int>(&QSpinBox::valueChanged), slider_, &QSlider::setValue);
    // The buttons only ask for a step; the step itself, and the new colour passed back through
    // showCurrent(), are left to whoever receives the signal.
    connect(cooler_, &FlatButton::clicked, this, [this] { emit stepRequested(true); });
    connect(warmer_, &FlatButton::clicked, this, [this] { emit stepRequested(false); });
    // Nothing is known before the first show(), so the current colour starts locked.
    setCurrentEnabled(false);
}

// There are three cases. No answer gives "--". The mask value gives an empty text, so the
// placeholder appears. Any other value gives its kelvin, or "--" if it does not convert.
QString ColourTemperaturePage::fieldText(const std::optional<int>& mirek)
{
    if (!mirek)
        return QStringLiteral("--");
    if (*mirek == MirekMask)
        return QString(); // not set: the placeholder says so
    const auto kelvin = kelvinFromMirek(*mirek);
    return kelvin ? QString::number(*kelvin) : QStringLiteral("--");
}

void ColourTemperaturePage::setCurrentEnabled(bool on)
{
    slider_->setEnabled(on);
    kelvin_->setEnabled(on);
}

void ColourTemperaturePage::show(const TcReading& reading)
{
    reading_ = reading;
    // The range is stored before showCurrent() runs below, because showCurrent() needs it to
    // decide whether the current colour can be placed.
    range_ = reading.range();
    physical_->setText(rangeText(reading.physicalCoolest, reading.physicalWarmest));
    limits_->setText(rangeText(reading.coolest, reading.warmest));
    {
        // Signals are blocked so that the range change, which may clamp both widgets, does not
        // echo between the slider and the field.
        const QSignalBlocker a(slider_);
        const QSignalBlocker b(kelvin_);
        if (range_) {
            // The second mirek of the range is the warm end, the smaller kelvin. Both ends are
            // dereferenced unchecked once a range exists.
            const int warm = *kelvinFromMirek(range_->second);
            const int cool = *kelvinFromMirek(range_->first);
            // one below the range stands for "--" (the field's special value)
            kelvin_->setRange(warm - 1, cool);
            // The slider has no "--" position, and its left end is the warmest colour. For a range
            // of 2700..6500 K, the field runs 2699..6500 and the slider 2700..6500.
            slider_->setRange(warm, cool);
        } else {
            // Without a range, both widgets are pinned to 0. That is also the field's minimum, so
            // the field shows "--".
            kelvin_->setRange(0, 0);
            slider_->setRange(0, 0);
        }
    }
    showCurrent(reading.current);
    powerOn_->setText(fieldText(reading.powerOn));
    systemFailure_->setText(fieldText(reading.systemFailure));
    for (int n = 0; n < SceneCount; ++n)
        scenes_[static_cast<std::size_t>(n)]->setText(fieldText(reading.scenes[static_cast<std::size_t>(n)]));
}

void ColourTemperaturePage::showCurrent(std::optional<int> mirek)
{
    // reading_ is updated too, so reading() reflects the step.
    reading_.current = mirek;
    const auto kelvin = mirek ? kelvinFromMirek(*mirek) : std::nullopt;
    currentLabel_->setText(kelvinText(mirek));
    // The slider and field are usable only when there is both a converted colour and a range to
    // place it in.
    currentKnown_ = kelvin && range_;
    const QSignalBlocker a(slider_);
    const QSignalBlocker b(kelvin_);
    if (currentKnown_) {
        kelvin_->setValue(*kelvin);
        // The slider copies the field after the field has clamped the value to its range, so both
        // show the same kelvin.
        slider_->setValue(kelvin_->value());
    } else {
        // The minimum puts the field on its "--" text.
        kelvin_->setValue(kelvin_->minimum());
        slider_->setValue(slider_->minimum());
    }
    setCurrentEnabled(currentKnown_);
    // The step buttons need only a known colour, not a range.
    cooler_->setEnabled(kelvin.has_value());
    warmer_->setEnabled(kelvin.has_value());
}

// Checks the edits in a fixed order: current, power-on, system failure, then scenes from 0 upward.
// It returns the first problem found, and the targets gathered so far are dropped with it.
std::variant<TcTargets, QString> ColourTemperaturePage::targets() const
{
    TcTargets t;
    // Without a range nothing can be checked, so empty targets are returned and nothing gets
    // written.
    if (!range_)
        return t;
    // The current colour is written only when it was known and the field is off its "--" minimum.
    if (currentKnown_ && kelvin_->value() != kelvin_->minimum()) {
        const ColourField f = parseColourField(QString::number(kelvin_->value()), *range_);
        if (!f.ok)
            return f.problem;
        t.current = f.mirek;
    }
    // Parses one field into its slot of t and hands back the problem, if any, for the caller to
    // return.
    const auto take = [this](const QLineEdit* e, std::optional<int>& into) -> std::optional<QString> {
        const ColourField f = parseColourField(e->text(), *range_);
        if (!f.ok)
            return f.problem;
        into = f.mirek;
        return std::nullopt;
    };
    if (const auto p = take(powerOn_, t.powerOn))
        return *p;
    if (const auto p = take(systemFailure_, t.systemFailure))
        return *p;
    for (int n = 0; n < SceneCount; ++n)
        if (const auto p = take(scenes_[static_cast<std::size_t>(n)], t.scenes[static_cast<std::size_t>(n)]))
            return *p;
    return t;
}

} // namespace brisa

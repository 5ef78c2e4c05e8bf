#include "configurator/sensors/SensorTuningDialogs.h"

#include "core/dali/DaliChannel.h"
#include "core/sensors/QuadrisCodes.h"
#include "widgets/FlatButton.h"
#include "widgets/WinColours.h"

#include <QLabel>
#include <QPainter>

#include <algorithm>
#include <QSlider>

namespace brisa {
namespace {

constexpr WinColour NormalBar = 0xC08000; // #0080C0
constexpr WinColour LightBar = 0xC4EFFF;  // #FFEFC4

QLabel* label(const QString& text, QWidget* parent, const char* name, QRect geometry)
{
    auto* l = new QLabel(text, parent);
    l->setObjectName(QString::fromLatin1(name));
    l->setGeometry(geometry);
    return l;
}

void fillColour(QWidget* w, WinColour c)
{
    w->setAutoFillBackground(true);
    QPalette pal = w->palette();
    pal.setColor(QPalette::Window, toQColor(c));
    w->setPalette(pal);
}

QSlider* verticalSlider(QWidget* parent, const char* name, QRect geometry)
{
    auto* s = new QSlider(Qt::Vertical, parent);
    s->setObjectName(QString::fromLatin1(name));
    s->setRange(0, 255);
    s->setInvertedAppearance(true); // position 0 at the top
    s->setInvertedControls(true);
    s->setGeometry(geometry);
    return s;
}

QString u(const char* text) { return QString::fromUtf8(text); }

} // namespace

// ---- status line ------------------------------------------------------------------------------

TuneStatusLine::TuneStatusLine(QWidget* window, QRect geometry) : QObject(window), panel_(new ColourPanel(QString(), window))
{
    panel_->setObjectName(QStringLiteral("pTuneStatus"));
    panel_->setGeometry(geometry);
    panel_->setColour(colours::WindowFrame);
    panel_->setTextColour(colours::White);
    panel_->setToolTip(u("Строка состояния. Щелкните, чтобы увидеть последнее событие"));
    tStatus_.setSingleShot(true);
    tStatus_.setInterval(2000);
    connect(&tStatus_, &QTimer::timeout, this, &TuneStatusLine::clearNow);
}

void TuneStatusLine::show(const QString& text, WinColour colour)
{
    panel_->setText(text);
    panel_->setColour(colour);
    tStatus_.start();
}

void TuneStatusLine::clearNow()
{
    panel_->setText(QString());
    panel_->setColour(colours::WindowFrame);
}

QString TuneStatusLine::text() const { return panel_->text(); }
WinColour TuneStatusLine::colour() const { return panel_->colour(); }

// ---- motion chart -----------------------------------------------------------------------------

MotionChart::MotionChart(QWidget* parent) : QWidget(parent) { setObjectName(QStringLiteral("pPlot")); }

WinColour MotionChart::barColour(int index) const
{
    if (!model_)
        return NormalBar;
    return model_->isMotion(model_->samples()[static_cast<std::size_t>(index)]) ? sensors::sensor_colours::Orange
                                                                                : NormalBar;
}

void MotionChart::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    if (!model_)
        return;
    if (const auto noiseTop = model_->noiseLineTop()) {
        p.fillRect(QRect(0, *noiseTop, width(), PlotHeight - *noiseTop), QColor(0xE8, 0xE8, 0xE8));
        p.fillRect(QRect(0, *noiseTop, width(), 2), QColor(0x80, 0x80, 0x80));
    }
    const int slot = width() / sensors::MotionTuning::SampleCount;
    for (int i = 0; i < std::min(shown_, sensors::MotionTuning::SampleCount); ++i) {
        const auto sample = model_->samples()[static_cast<std::size_t>(i)];
        if (!sample)
            continue; // no answer: a gap, not a bar at the floor
        const int height = std::max(2, *sample);
        const int x = width() - (i + 1) * slot; // p0 newest at the right
        p.fillRect(QRect(x + 2, PlotHeight - height, slot - 4, height), toQColor(barColour(i)));
    }
    p.fillRect(QRect(0, thresholdTop_, width(), 2), toQColor(colours::Error));
}

// ---- motion tuning ----------------------------------------------------------------------------

MotionTuningDialog::MotionTuningDialog(DaliChannel& quadrisChannel, QWidget* parent)
    : Dialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint), channel_(quadrisChannel)
{
    setObjectName(QStringLiteral("Form18"));
    setWindowTitle(u("Уровень сигнала датчика движения"));
    setFixedSize(460, 340);

    chart_ = new MotionChart(this);
    chart_->setGeometry(20, 20, 250, MotionChart::PlotHeight);
    slider_ = verticalSlider(this, "tbSensLvl", QRect(280, 20, 24, 280));
    slider_->setToolTip(u("Порог срабатывания"));
    noiseLabel_ = label(u("Шумы"), this, "lNoise", QRect(312, 250, 100, 18));
    sensitivity_ = label(u("Порог срабатывания"), this, "lSensitivity", QRect(312, 20, 140, 18));
    thresholdValue_ = label(QStringLiteral("0"), this, "lSensLvl", QRect(312, 67, 100, 18));
    label(u("Сигнал:"), this, "lSignalCaption", QRect(20, 282, 60, 18));
    signal_ = label(QStringLiteral("--"), this, "lSignalPower", QRect(80, 282, 60, 18));
    status_ = new TuneStatusLine(this, QRect(0, 312, 460, 28));

    tPIRUpdate_.setInterval(100);
    tThrUpd_.setInterval(500);
    tThrUpd_.setSingleShot(true);
    connect(&tPIRUpdate_, &QTimer::timeout, this, &MotionTuningDialog::sampleTick);
    connect(&tThrUpd_, &QTimer::timeout, this, &MotionTuningDialog::thresholdTick);
    connect(slider_, &QSlider::valueChanged, this, [this] {
        if (open_)
            tThrUpd_.start(); // each further move restarts the 500 ms
    });
    setFirstInput(slider_);
}

void MotionTuningDialog::openFor(int motionAddress, int threshold)
{
    model_ = std::make_unique<sensors::MotionTuning>(channel_, motionAddress);
    open_ = false;
    if (openChanged)
        openChanged(true);
    model_->open(threshold); // busy flag, samples cleared, the noise asked
    chart_->setModel(model_.get());
    chart_->setSamplesShown(0);
    signal_->setText(QStringLiteral("--"));
    if (!model_->noise())
        status_->show(u("Устройство A%1 не ответило: Шумы").arg(motionAddress), colours::Maroon);
    noiseLabel_->setVisible(model_->noise().has_value());
    if (const auto top = model_->noiseLineTop())
        noiseLabel_->move(312, 20 + sensors::MotionTuning::noiseLabelTop(*top));
    slider_->setFixedHeight(model_->sliderHeight());
    slider_->setValue(255 - threshold);
    open_ = true;
    thresholdTick();
    tPIRUpdate_.start();
    tThrUpd_.stop();
    showOver();
}

void MotionTuningDialog::sampleTick()
{
    if (!model_)
        return;
    const auto sample = model_->sample();
    // Every sample moves the trace on, an unanswered one as a gap; the signal shows no old value.
    chart_->setSamplesShown(chart_->samplesShown() + 1);
    if (!sample) {
        signal_->setText(QStringLiteral("--"));
        status_->show(u("Датчик не отвечает"), colours::Maroon);
    } else {
        signal_->setText(QString::number(*sample));
    }
    chart_->update();
    if (model_->newestIsMotion())
        status_->show(u("Зафиксировано движение"), colours::WindowFrame);
}

void MotionTuningDialog::thresholdTick()
{
    tThrUpd_.stop();
    if (!model_)
        return;
    const int position = slider_->value();
    const int top = model_->thresholdLineTop(position);
    chart_->setThresholdLine(top);
    sensitivity_->move(312, 20 + sensors::MotionTuning::sensitivityLabelTop(top));
    thresholdValue_->move(312, 20 + sensors::MotionTuning::thresholdLabelTop(top));
    model_->sendThreshold(position);
    thresholdValue_->setText(QString::number(model_->threshold()));
}

QString MotionTuningDialog::signalText() const { return signal_->text(); }

void MotionTuningDialog::hideEvent(QHideEvent* event)
{
    tPIRUpdate_.stop();
    tThrUpd_.stop();
    if (open_ && model_) {
        open_ = false;
        model_->close();
        if (openChanged)
            openChanged(false);
    }
    Dialog::hideEvent(event);
}

// ---- light tuning -----------------------------------------------------------------------------

LightTuningDialog::LightTuningDialog(DaliChannel& quadrisChannel, QWidget* parent)
    : Dialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint), channel_(quadrisChannel)
{
    setObjectName(QStringLiteral("Form19"));
    setWindowTitle(u("Настройка канала освещенности"));
    setFixedSize(440, 360);

    plot_ = new QWidget(this);
    plot_->setObjectName(QStringLiteral("pPlot"));
    plot_->setGeometry(20, 40, 120, 255);
    fillColour(plot_, colours::White);
    bar_ = label({}, plot_, "pLight", QRect(20, 255, 80, 0));
    fillColour(bar_, LightBar);
    line_ = label({}, plot_, "pThr", QRect(0, 0, 120, 2));
    fillColour(line_, colours::Connected);
    lineLabel_ = label(u("Уставка освещенности"), this, "lThr", QRect(150, 40, 160, 16));
    setpoint_ = label(u("255 лк"), this, "lThrVal", QRect(150, 56, 80, 16));
    current_ = label(u("255 лк"), this, "lCurLx", QRect(150, 96, 80, 16));
    auto* brighter = label(u("Максимальная яркость"), this, "bMax", QRect(290, 16, 150, 18));
    auto* dimmer = label(u("Минимальная яркость"), this, "bMin", QRect(290, 300, 150, 18));
    Q_UNUSED(brighter);
    Q_UNUSED(dimmer);
    slider_ = verticalSlider(this, "tbThr", QRect(350, 40, 24, 255));
    slider_->setValue(255);
    status_ = new TuneStatusLine(this, QRect(0, 332, 440, 28));

    tLightUpdate_.setInterval(350);
    tThrUpd_.setInterval(500);
    tThrUpd_.setSingleShot(true);
    connect(&tLightUpdate_, &QTimer::timeout, this, &LightTuningDialog::lightTick);
    connect(&tThrUpd_, &QTimer::timeout, this, &LightTuningDialog::setpointTick);
    connect(slider_, &QSlider::valueChanged, this, [this] {
        if (open_)
            tThrUpd_.start();
    });
    setFirstInput(slider_);
}

void LightTuningDialog::openFor(int lightAddress)
{
    model_ = std::make_unique<sensors::LightTuning>(channel_, lightAddress);
    open_ = false;
    const auto position = model_->open(); // busy flag, one update, the setpoint
    lightTick();
    open_ = true;
    if (position) {
        slider_->setValue(*position);
        setpointTick();
    } else {
        status_->show(u("Датчик не отвечает"), colours::Maroon);
    }
    tLightUpdate_.start();
    tThrUpd_.stop();
    showOver();
}

void LightTuningDialog::lightTick()
{
    if (!model_)
        return;
    if (!model_->update()) {
        // The bar keeps the last reading; nothing stands in for the missing one.
        status_->show(u("Датчик не отвечает"), colours::Maroon);
        return;
    }
    const int value = *model_->value();
    bar_->setGeometry(20, 255 - value, 80, value);
    current_->move(150, 40 + sensors::LightTuning::currentLabelTop(value) - 96);
    current_->setText(sensors::LightTuning::luxText(value));
    if (model_->tooBright())
        status_->show(u("Слишком высокая яркость!"), 0x0000FF);
}

void LightTuningDialog::setpointTick()
{
    tThrUpd_.stop();
    if (!model_)
        return;
    const int position = slider_->value();
    lineLabel_->move(150, 40 + sensors::LightTuning::setpointLabelTop(position));
    setpoint_->setText(sensors::LightTuning::luxText(255 - position));
    model_->sendSetpoint(position);
    line_->move(0, position);
}

QString LightTuningDialog::currentText() const { return current_->text(); }
QString LightTuningDialog::setpointText() const { return setpoint_->text(); }
int LightTuningDialog::barHeight() const { return bar_->height(); }

void LightTuningDialog::hideEvent(QHideEvent* event)
{
    tLightUpdate_.stop();
    tThrUpd_.stop();
    if (open_ && model_) {
        open_ = false;
        model_->close();
        if (closed)
            closed();
    }
    Dialog::hideEvent(event);
}

} // namespace brisa

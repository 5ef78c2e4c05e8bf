/*
 * Holds the two sensor tuning windows and what they share. TuningExchanges runs one procedure at a
 * time on a ProcedureRun in the background, under the process lock when locking() holds; it keeps
 * a queue and calls a continuation when each procedure ends. TuneStatusLine shows a coloured
 * message for 2 s. The motion window polls a sample every 100 ms and draws it on MotionChart, and
 * the light window polls the value every 350 ms. In both, moving the slider restarts a 500 ms
 * single-shot timer whose tick marks the new value pending and sends it once the exchanges are
 * free; hiding stops the timers, drops the run and closes the model.
 */
#include "configurator/sensors/SensorTuningDialogs.h"

#include "core/dali/DaliChannel.h"
#include "core/sensors/QuadrisCodes.h"
#include "core/shell/OperationLock.h"
#include "widgets/FlatButton.h"
#include "widgets/WinColours.h"

#include <QLabel>
#include <QPainter>

#include <QSlider>

#include <algorithm>
#include <utility>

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
    // The value runs 0..255 with 0 at the top, so the windows turn it round: the motion window
    // sets 255 - threshold, and the light window shows 255 - position as its setpoint.
    s->setRange(0, 255);
    s->setInvertedAppearance(true); // position 0 at the top
    s->setInvertedControls(true);
    s->setGeometry(geometry);
    return s;
}

QString u(const char* text) { return QString::fromUtf8(text); }

} // namespace

// ---- exchanges --------------------------------------------------------------------------------

TuningExchanges::TuningExchanges(DaliChannel& channel, ProcessRecord& process, QString lockName)
    : process_(process), lockName_(std::move(lockName)), runner_(channel)
{
    // Every end of the run comes back through ended(), which frees the slot, calls the
    // continuation and starts the next queued procedure.
    connect(&run_, &procedure::ProcedureRun::ended, this, &TuningExchanges::ended);
}

TuningExchanges::~TuningExchanges() { drop(); }

bool TuningExchanges::start(procedure::Procedure procedure, std::function<void()> then)
{
    // Refuses while its own procedure runs or, when it locks, while another process holds the
    // lock. The callers then retry on a later tick.
    if (running_ || (locking() && process_.busy()))
        return false;
    running_ = true;
    then_ = std::move(then);
    // The lock is taken before begin(), because a procedure without exchanges ends inside begin()
    // and ended() releases the lock there.
    if (locking())
        process_.setProcess(true, lockName_, false);
    // A procedure without exchanges ends inside begin(): ended() has run then.
    run_.begin(std::move(procedure));
    // Only a run that is still active and in the foreground is moved to the background. running_
    // is already false here when ended() ran inside begin().
    if (running_ && run_.active() && !run_.inBackground())
        run_.runInBackground();
    return true;
}

void TuningExchanges::enqueue(procedure::Procedure procedure, std::function<void()> then)
{
    // Queued procedures keep their order and start one by one from ended().
    if (running_) {
        queue_.emplace_back(std::move(procedure), std::move(then));
        return;
    }
    start(std::move(procedure), std::move(then));
}

void TuningExchanges::ended()
{
    if (!running_)
        return;
    running_ = false;
    if (locking())
        process_.setProcess(false, QString(), false);
    // The continuation is taken out before it runs, so a start() made inside it gets a fresh then_
    // instead of losing it.
    const auto then = std::exchange(then_, {});
    if (then)
        then();
    // When the continuation started a procedure itself, the queue waits until that one ends.
    if (!running_ && !queue_.empty()) {
        auto next = std::move(queue_.front());
        queue_.pop_front();
        start(std::move(next.first), std::move(next.second));
    }
}

void TuningExchanges::drop()
{
    // The queue is cleared even when nothing runs.
    queue_.clear();
    if (!running_)
        return;
    run_.drop(); // no more of its code runs; the reply in flight is ignored
    running_ = false;
    then_ = {};
    if (locking())
        process_.setProcess(false, QString(), false);
}

void TuningExchanges::wait()
{
    // Loops on runToEnd while both flags hold; ended() clears running_ when the procedure
    // finishes.
    while (running_ && run_.active())
        run_.runToEnd();
}

// ---- status line ------------------------------------------------------------------------------

TuneStatusLine::TuneStatusLine(QWidget* window, QRect geometry) : QObject(window), panel_(new ColourPanel(QString(), window))
{
    panel_->setObjectName(QStringLiteral("pTuneStatus"));
    panel_->setGeometry(geometry);
    panel_->setColour(colours::WindowFrame);
    panel_->setTextColour(colours::White);
    panel_->setToolTip(u("Строка состояния. Щелкните, чтобы увидеть последнее событие"));
    tStatus_.setSingleShot(true);
    // Each show() restarts the 2 s, so the panel clears 2 s after the latest message.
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
    // Without a model, every bar gets the normal colour.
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
    // The noise band is a grey area from the noise line down to the plot's bottom, with a 2 px
    // darker line at its top.
    if (const auto noiseTop = model_->noiseLineTop()) {
        p.fillRect(QRect(0, *noiseTop, width(), PlotHeight - *noiseTop), QColor(0xE8, 0xE8, 0xE8));
        p.fillRect(QRect(0, *noiseTop, width(), 2), QColor(0x80, 0x80, 0x80));
    }
    // Each sample gets an equal slot of the width, and sample i is drawn i+1 slots from the right
    // edge. E.g. with a 10 px slot, sample 0 starts at width-10 and sample 2 at width-30, each bar
    // 4 px narrower than its slot.
    const int slot = width() / sensors::MotionTuning::SampleCount;
    for (int i = 0; i < std::min(shown_, sensors::MotionTuning::SampleCount); ++i) {
        const auto sample = model_->samples()[static_cast<std::size_t>(i)];
        if (!sample)
            continue; // no answer: a gap, not a bar at the floor
        // Bars are at least 2 px tall, so an answered zero still shows.
        const int height = std::max(2, *sample);
        const int x = width() - (i + 1) * slot; // p0 newest at the right
        p.fillRect(QRect(x + 2, PlotHeight - height, slot - 4, height), toQColor(barColour(i)));
    }
    // The threshold line is drawn last, over the bars.
    p.fillRect(QRect(0, thresholdTop_, width(), 2), toQColor(colours::Error));
}

// ---- motion tuning ----------------------------------------------------------------------------

MotionTuningDialog::MotionTuningDialog(DaliChannel& quadrisChannel, ProcessRecord& process, QWidget* parent)
    : Dialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint)
    , channel_(quadrisChannel)
    , exchanges_(quadrisChannel, process, u("Уровень сигнала датчика движения"))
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

// Drops any run of the window before the model it works on is replaced.
void MotionTuningDialog::openFor(int motionAddress, int threshold)
{
    exchanges_.drop();
    model_ = std::make_unique<sensors::MotionTuning>(channel_, motionAddress);
    // open_ stays false while the window is set up, so the setValue below does not start the
    // threshold timer.
    open_ = false;
    if (openChanged)
        openChanged(true);
    model_->begin(threshold); // busy flag, samples cleared; the noise is asked in the background
    chart_->setModel(model_.get());
    chart_->setSamplesShown(0);
    signal_->setText(QStringLiteral("--"));
    noiseLabel_->hide();
    slider_->setFixedHeight(model_->sliderHeight());
    // E.g. a threshold of 200 puts the slider at 55.
    slider_->setValue(255 - threshold);
    open_ = true;
    thresholdSent_ = false;
    thresholdPending_ = false;
    tThrUpd_.stop();
    showOver();
    // A refused start leaves noisePending_ set, and sampleTick retries it.
    noisePending_ = !exchanges_.start(model_->askNoise(), [this] { noiseAsked(); });
    if (noisePending_)
        tPIRUpdate_.start(); // another job holds the lock: the noise is asked at a later tick
}

void MotionTuningDialog::noiseAsked()
{
    if (!model_ || !open_)
        return;
    if (!model_->noise())
        status_->show(u("Устройство A%1 не ответило: Шумы").arg(model_->address()), colours::Maroon);
    noiseLabel_->setVisible(model_->noise().has_value());
    if (const auto top = model_->noiseLineTop())
        noiseLabel_->move(312, 20 + sensors::MotionTuning::noiseLabelTop(*top));
    // The slider's height follows the noise, and its position is kept across the change.
    const int position = slider_->value();
    slider_->setFixedHeight(model_->sliderHeight());
    slider_->setValue(position);
    // Draws the threshold line and sends the threshold once; later sends come only from slider
    // moves.
    thresholdTick(); // once on opening
    tPIRUpdate_.start();
}

void MotionTuningDialog::sampleTick()
{
    if (!model_ || !open_)
        return;
    // Pending work goes before samples, one item per tick: first the noise query, then a pending
    // threshold.
    if (noisePending_) {
        noisePending_ = !exchanges_.start(model_->askNoise(), [this] { noiseAsked(); });
        return;
    }
    if (thresholdPending_) {
        sendPendingThreshold();
        return;
    }
    // A tick while the sample before is in flight (or the bus is taken) is skipped.
    exchanges_.start(model_->takeSample(sample_), [this] { sampleTaken(); });
}

void MotionTuningDialog::sampleTaken()
{
    // Every sample moves the trace on, an unanswered one as a gap; the signal shows no old value.
    chart_->setSamplesShown(chart_->samplesShown() + 1);
    // An unanswered sample clears the signal text instead of keeping the last one.
    if (!sample_) {
        signal_->setText(QStringLiteral("--"));
        status_->show(u("Датчик не отвечает"), colours::Maroon);
    } else {
        signal_->setText(QString::number(*sample_));
    }
    chart_->update();
    if (model_->newestIsMotion())
        status_->show(u("Зафиксировано движение"), colours::WindowFrame);
    // A threshold that could not start while the sample ran goes out now.
    if (thresholdPending_)
        sendPendingThreshold();
}

void MotionTuningDialog::thresholdTick()
{
    // Stopped so that a direct call (on opening) does not also fire the timer later.
    tThrUpd_.stop();
    if (!model_)
        return;
    const int position = slider_->value();
    const int top = model_->thresholdLineTop(position);
    chart_->setThresholdLine(top);
    sensitivity_->move(312, 20 + sensors::MotionTuning::sensitivityLabelTop(top));
    thresholdValue_->move(312, 20 + sensors::MotionTuning::thresholdLabelTop(top));
    // The pending flag stays set until a start succeeds, so a busy bus retries it on the next
    // sample or tick.
    thresholdPending_ = true;
    sendPendingThreshold();
}

void MotionTuningDialog::sendPendingThreshold()
{
    // Sent when no sample is in flight: else right after it.
    if (!model_ || !exchanges_.start(model_->writeThreshold(slider_->value(), thresholdSent_), {}))
        return;
    thresholdPending_ = false;
    thresholdValue_->setText(QString::number(model_->threshold()));
}

QString MotionTuningDialog::signalText() const { return signal_->text(); }

void MotionTuningDialog::hideEvent(QHideEvent* event)
{
    // Any hide ends the tuning: the timers stop, the run is dropped and pending sends are
    // forgotten.
    tPIRUpdate_.stop();
    tThrUpd_.stop();
    exchanges_.drop();
    thresholdPending_ = false;
    noisePending_ = false;
    // open_ is cleared first, so a second hide neither closes the model again nor reports
    // openChanged(false) again.
    if (open_ && model_) {
        open_ = false;
        model_->close();
        if (openChanged)
            openChanged(false);
    }
    Dialog::hideEvent(event);
}

// ---- light tuning -----------------------------------------------------------------------------

LightTuningDialog::LightTuningDialog(DaliChannel& quadrisChannel, ProcessRecord& process, QWidget* parent)
    : Dialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint)
    , channel_(quadrisChannel)
    , exchanges_(quadrisChannel, process, u("Настройка канала освещенности"))
{
    setObjectName(QStringLiteral("Form19"));
    setWindowTitle(u("Настройка канала освещенности"));
    setFixedSize(440, 360);

    plot_ = new QWidget(this);
    plot_->setObjectName(QStringLiteral("pPlot"));
    plot_->setGeometry(20, 40, 120, 255);
    fillColour(plot_, colours::White);
    // The bar grows up from the plot's bottom: height 0 at y 255, resized for each reading in
    // valueTaken.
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
    // Starts at 255, the bottom of the inverted slider.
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
    // Drops any run of the window before the model it works on is replaced.
    exchanges_.drop();
    model_ = std::make_unique<sensors::LightTuning>(channel_, lightAddress);
    open_ = false;
    // open_ stays false until after this, so nothing here starts the setpoint timer.
    model_->begin(); // busy flag; one update and the setpoint are asked in the background
    setpointSent_ = false;
    setpointPending_ = false;
    tThrUpd_.stop();
    open_ = true;
    showOver();
    // position_ receives the setpoint position found by the opening's queries, and stays empty
    // when the sensor did not answer. A refused start is retried by lightTick.
    openingPending_ = !exchanges_.start(model_->askOpening(position_), [this] { opened(); });
    if (openingPending_)
        tLightUpdate_.start(); // another job holds the lock: the opening's queries at a later tick
}

void LightTuningDialog::opened()
{
    if (!model_ || !open_)
        return;
    // answered_ records whether the opening's reading came back; each later askValue gets it.
    answered_ = model_->value().has_value();
    valueTaken();
    // setValue with open_ set starts the 500 ms timer. It is stopped below, since setpointTick has
    // already sent the value once.
    if (position_) {
        slider_->setValue(*position_);
        setpointTick();
    } else {
        status_->show(u("Датчик не отвечает"), colours::Maroon);
    }
    tThrUpd_.stop();
    tLightUpdate_.start();
}

void LightTuningDialog::lightTick()
{
    if (!model_ || !open_)
        return;
    if (openingPending_) {
        openingPending_ = !exchanges_.start(model_->askOpening(position_), [this] { opened(); });
        return;
    }
    if (setpointPending_) {
        sendPendingSetpoint();
        return;
    }
    // A tick while a query is in flight is refused by start() and skipped.
    exchanges_.start(model_->askValue(answered_), [this] { valueTaken(); });
}

void LightTuningDialog::valueTaken()
{
    if (!answered_ || !model_->value()) {
        // The bar keeps the last reading; nothing stands in for the missing one.
        status_->show(u("Датчик не отвечает"), colours::Maroon);
    } else {
        const int value = *model_->value();
        // The bar rises value pixels from the plot's bottom; e.g. 100 gives a bar from y 155 to
        // 255.
        bar_->setGeometry(20, 255 - value, 80, value);
        current_->move(150, 40 + sensors::LightTuning::currentLabelTop(value) - 96);
        current_->setText(sensors::LightTuning::luxText(value));
        if (model_->tooBright())
            status_->show(u("Слишком высокая яркость!"), 0x0000FF);
    }
    if (setpointPending_)
        sendPendingSetpoint();
}

void LightTuningDialog::setpointTick()
{
    tThrUpd_.stop();
    if (!model_)
        return;
    const int position = slider_->value();
    lineLabel_->move(150, 40 + sensors::LightTuning::setpointLabelTop(position));
    // The setpoint is the slider turned round: position 55 shows luxText(200), and the line sits
    // 55 px from the plot's top.
    setpoint_->setText(sensors::LightTuning::luxText(255 - position));
    line_->move(0, position);
    setpointPending_ = true;
    sendPendingSetpoint();
}

void LightTuningDialog::sendPendingSetpoint()
{
    // The flag stays set when the exchanges are busy, so the next tick or reading sends it.
    if (model_ && exchanges_.start(model_->writeSetpoint(slider_->value(), setpointSent_), {}))
        setpointPending_ = false;
}

QString LightTuningDialog::currentText() const { return current_->text(); }
QString LightTuningDialog::setpointText() const { return setpoint_->text(); }
int LightTuningDialog::barHeight() const { return bar_->height(); }

void LightTuningDialog::hideEvent(QHideEvent* event)
{
    // Hiding ends the tuning as in the motion window and calls closed once, which makes the sensor
    // page read again.
    tLightUpdate_.stop();
    tThrUpd_.stop();
    exchanges_.drop();
    setpointPending_ = false;
    openingPending_ = false;
    if (open_ && model_) {
        open_ = false;
        model_->close();
        if (closed)
            closed();
    }
    Dialog::hideEvent(event);
}

} // namespace brisa

/*
 * Builds the fixed-size diagnosis window and runs its two background jobs, a diagnosis and a live
 * motion sample, one at a time over the single run_. diagnose() stores the address in waiting_,
 * and startWaiting() starts it only when this window runs no job and the process record is not
 * busy; otherwise it tries again from the 100 ms single-shot startLater_, or from finishJob() when
 * the current job ends. Each job marks the process record busy when it starts and releases it in
 * finishJob(), which then draws the diagnosis or the sample. The live timer takes a sample only
 * while nothing else is running or waiting.
 */
#include "configurator/sensors/SensorDiagnosticsWindow.h"
#include "configurator/sensors/SensorPicture.h"

#include "core/dali/DaliChannel.h"
#include "core/sensors/QuadrisCodes.h"
#include "core/platform/Colours.h"
#include "core/shell/OperationLock.h"
#include "widgets/FlatButton.h"
#include "widgets/WinColours.h"

#include <QCheckBox>
#include <QLabel>
#include <QListWidget>
#include <QPainter>

namespace brisa {
namespace {

// Every widget of the window is placed by absolute geometry, with no layout, so the helper sets
// the geometry together with the object name.
QLabel* label(const QString& text, QWidget* parent, const char* name, QRect geometry)
{
    auto* l = new QLabel(text, parent);
    l->setObjectName(QString::fromLatin1(name));
    l->setGeometry(geometry);
    return l;
}

// The 4-pixel inset keeps the 2-pixel rounded outline inside the pixmap. The "?" is half the
// picture's height, so it shows at 32 pixels for the 64-pixel picture.
QPixmap unknownPicture(int size)
{
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0x80, 0x80, 0x80), 2));
    p.setBrush(QColor(0xF0, 0xF0, 0xF0));
    p.drawRoundedRect(QRectF(4, 4, size - 8, size - 8), 8, 8);
    QFont f = p.font();
    f.setPixelSize(size / 2);
    f.setBold(true);
    p.setFont(f);
    p.drawText(QRect(0, 0, size, size), Qt::AlignCenter, QStringLiteral("?"));
    return pixmap;
}

// The exclamation stroke (y 3 to 8) and its dot (y 11) both sit on column 7, the centre of the
// 14-pixel disc.
QPixmap errorIcon()
{
    QPixmap pixmap(14, 14);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(toQColor(colours::Error));
    p.drawEllipse(QRectF(0.5, 0.5, 13, 13));
    p.setPen(QPen(Qt::white, 2));
    p.drawLine(QPointF(7, 3), QPointF(7, 8));
    p.drawPoint(QPointF(7, 11));
    return pixmap;
}

// Without autoFillBackground the palette's Window colour is not painted, and the bar and marks
// would stay invisible.
void fillColour(QWidget* w, WinColour c)
{
    w->setAutoFillBackground(true);
    QPalette pal = w->palette();
    pal.setColor(QPalette::Window, toQColor(c));
    w->setPalette(pal);
}

} // namespace

namespace {
// Both jobs show this text on the process record while they hold it.
const QString lockName = QStringLiteral("Диагностика");
} // namespace

SensorDiagnosticsWindow::SensorDiagnosticsWindow(sensors::SensorDiagnostics& diagnostics, ProcessRecord& process,
                                                 QWidget* parent)
    : Dialog(parent, Qt::Tool | Qt::MSWindowsFixedSizeDialogHint)
    , diagnostics_(diagnostics)
    , process_(process)
    , runner_(diagnostics.channel())
{
    setObjectName(QStringLiteral("fDevDia"));
    setWindowTitle(QStringLiteral("Диагностика"));
    setFixedSize(280, 450);

    result_ = new ColourPanel(QString(), this);
    result_->setObjectName(QStringLiteral("pDiaRes"));
    result_->setGeometry(0, 0, 280, 30);
    result_->setColour(colours::Silver);
    result_->setText(QStringLiteral("Результат"));
    result_->setAlignment(Qt::AlignCenter);

    // Both pictures share one geometry and only one is visible. The unknown one shows until draw()
    // learns that the device is recognised.
    sensorPicture_ = label({}, this, "iQDS", QRect(8, 38, 64, 64));
    sensorPicture_->setPixmap(sensorPicture(64));
    unknownPicture_ = label({}, this, "iUnkn", QRect(8, 38, 64, 64));
    unknownPicture_->setPixmap(unknownPicture(64));
    sensorPicture_->hide();
    device_ = label(QStringLiteral("Устройство"), this, "lDevType", QRect(80, 40, 192, 20));
    QFont bold = device_->font();
    bold.setBold(true);
    device_->setFont(bold);
    subtype_ = label(QStringLiteral("Подтип устройства"), this, "lDevSubType", QRect(80, 60, 192, 20));
    label(QStringLiteral("Версия прошивки:"), this, "lSWVerCaption", QRect(80, 80, 124, 20));
    firmware_ = label(QStringLiteral("--"), this, "lSWVer", QRect(206, 80, 66, 20));

    // Rows are 22 pixels apart from 112, so the fifth row starts at 200. The helper gets an empty
    // name because each row's name is numbered just after.
    for (int i = 0; i < 5; ++i) {
        const int top = 112 + i * 22;
        names_[i] = label(QStringLiteral("Параметр %1").arg(i + 1), this, "", QRect(8, top, 150, 20));
        names_[i]->setObjectName(QStringLiteral("lPar%1").arg(i + 1));
        // Until a diagnosis fills them, the values read "--" (unknown), never blank.
        values_[i] = label(QStringLiteral("--"), this, "", QRect(160, top, 80, 20));
        values_[i]->setObjectName(QStringLiteral("lParVal%1").arg(i + 1));
        icons_[i] = label({}, this, "", QRect(248, top + 3, 14, 14));
        icons_[i]->setObjectName(QStringLiteral("iDiaErr%1").arg(i + 1));
        icons_[i]->setPixmap(errorIcon());
        icons_[i]->hide();
    }
    // The error list stays hidden until a diagnosis ends with the Failed verdict.
    errorsCaption_ = label(QStringLiteral("Ошибки:"), this, "lDiaErr", QRect(8, 226, 100, 20));
    errors_ = new QListWidget(this);
    errors_->setObjectName(QStringLiteral("cbDiaErr"));
    errors_->setGeometry(8, 246, 264, 60);
    errors_->addItem(QStringLiteral("Нет ошибок"));
    errorsCaption_->hide();
    errors_->hide();

    autoUpdate_ = new QCheckBox(QStringLiteral("Автообновление"), this);
    autoUpdate_->setObjectName(QStringLiteral("cbSnsAutoUpdate"));
    autoUpdate_->setGeometry(8, 312, 160, 20);
    autoUpdate_->hide();
    connect(autoUpdate_, &QCheckBox::toggled, this, &SensorDiagnosticsWindow::setLiveUpdate);

    // The live display: a bar in a 100-pixel frame whose bottom is at 153 in its own coordinates.
    live_ = new QWidget(this);
    live_->setObjectName(QStringLiteral("pPIRlvlBack"));
    live_->setGeometry(8, 250, 264, 160);
    liveLevel_ = label(QStringLiteral("0"), live_, "lPIRlvl", QRect(0, 30, 40, 20));
    auto* frame = label({}, live_, "pPIRlvlFrame", QRect(48, 52, 40, 102));
    frame->setFrameShape(QFrame::Box);
    // The bar starts with zero height at the frame's bottom, 153, and the marks wait there too
    // until drawLive() moves them.
    liveBar_ = label({}, live_, "pPIRlvl", QRect(49, 153, 38, 0));
    fillColour(liveBar_, colours::Connected);
    triggerMark_ = label({}, live_, "pPIRThr", QRect(44, 153, 48, 2));
    fillColour(triggerMark_, colours::Error);
    triggerLabel_ = label({}, live_, "lPIRthr", QRect(96, 145, 120, 16));
    noiseMark_ = label({}, live_, "pPIRNoise", QRect(44, 153, 48, 2));
    fillColour(noiseMark_, colours::Gray);
    noiseLabel_ = label({}, live_, "lPIRNoise", QRect(96, 145, 120, 16));
    live_->hide();

    update_ = new FlatButton(QStringLiteral("Обновить"), this);
    update_->setObjectName(QStringLiteral("bDiaUpdate"));
    update_->setGeometry(90, 414, 100, 28);
    update_->setColours(sensors::sensor_colours::ButtonBlue, colours::Gray);
    update_->setToolTip(QStringLiteral("Обновить информацию об устройствах без внесения изменений"));
    connect(update_, &FlatButton::clicked, this, &SensorDiagnosticsWindow::refresh);
    setDefaultButton(update_);

    // The live timer repeats every 100 ms; startLater_ fires once per retry.
    tPIRUpdate_.setInterval(100);
    connect(&tPIRUpdate_, &QTimer::timeout, this, &SensorDiagnosticsWindow::liveTick);
    startLater_.setSingleShot(true);
    startLater_.setInterval(100);
    connect(&startLater_, &QTimer::timeout, this, &SensorDiagnosticsWindow::startWaiting);
    // Both jobs report progress and their end through run_, so finishJob() uses job_ to tell which
    // job ended.
    connect(&run_, &procedure::ProcedureRun::progressChanged, this, &SensorDiagnosticsWindow::onProgress);
    connect(&run_, &procedure::ProcedureRun::ended, this, &SensorDiagnosticsWindow::finishJob);
}

SensorDiagnosticsWindow::~SensorDiagnosticsWindow()
{
    // The process record is released only when a job was still running.
    if (job_ != Job::None) {
        run_.drop(); // the reply in flight is ignored; nothing of the run touches this window
        process_.setProcess(false, QString(), false);
    }
}

// lastAddress_ is kept even when the start is deferred, so "Обновить" repeats it. A second call
// before the start replaces the waiting address.
void SensorDiagnosticsWindow::diagnose(int address)
{
    if (!diagnostics_.available())
        return; // no gateway: keep what is shown
    lastAddress_ = address;
    waiting_ = address;
    startWaiting();
}

void SensorDiagnosticsWindow::startWaiting()
{
    // A job already running leaves waiting_ set; its finishJob() calls here again.
    if (!waiting_ || job_ != Job::None)
        return; // a sample in flight starts it when it ends
    if (!diagnostics_.available()) {
        waiting_.reset();
        return;
    }
    // Retried every 100 ms until the other holder of the bus is done.
    if (process_.busy()) {
        startLater_.start(); // another job talks to the bus: look again shortly
        return;
    }
    // waiting_ is cleared before the start, so the startWaiting() in finishJob() does not run the
    // same diagnosis twice.
    const int address = *waiting_;
    waiting_.reset();
    // A diagnosis replaces the live display: the checkbox is unchecked and the timer stops.
    stopLive();
    job_ = Job::Diagnosis;
    // Unlike a sample, the diagnosis passes true here and resets the progress to 0.
    process_.setProcess(true, lockName, true);
    process_.setProgress(0);
    run_.begin(sensors::diagnoseChannel(address, diagnostics_.attempts(), reading_));
    run_.runInBackground();
}

void SensorDiagnosticsWindow::waitForDiagnosis() { run_.runToEnd(); }

// Only the diagnosis is cancelled; a live sample in flight runs to its end.
void SensorDiagnosticsWindow::cancel()
{
    waiting_.reset();
    startLater_.stop();
    if (job_ == Job::Diagnosis)
        run_.cancel();
}

// The cancel of the progress row is checked only when a progress report arrives, so it takes
// effect at the next reported step.
void SensorDiagnosticsWindow::onProgress(const procedure::Progress& progress)
{
    if (job_ != Job::Diagnosis)
        return;
    process_.setProgress(progress.percent());
    if (process_.cancelRequested())
        run_.cancel();
}

void SensorDiagnosticsWindow::finishJob()
{
    // The exchange makes a repeated end signal a no-op, because job_ is already None.
    const Job job = std::exchange(job_, Job::None);
    if (job == Job::None)
        return;
    process_.setProcess(false, QString(), false);
    if (job == Job::Diagnosis) {
        // A cancelled diagnosis is incomplete: the window keeps what it showed before.
        if (!reading_.cancelled && !run_.cancelled()) {
            diagnosis_ = reading_;
            draw();
        }
    } else if (sample_ && tPIRUpdate_.isActive()) {
        drawLive(*sample_);
    }
    // A diagnosis that waited for this job starts now.
    startWaiting();
}

void SensorDiagnosticsWindow::refresh()
{
    // Before the first diagnose() there is no address, and the button does nothing.
    if (lastAddress_)
        diagnose(*lastAddress_);
}

void SensorDiagnosticsWindow::draw()
{
    // Called only after diagnosis_ has been assigned, so the dereference has a value.
    const sensors::Diagnosis& d = *diagnosis_;
    setWindowTitle(d.caption());
    firmware_->setText(d.firmware);
    device_->setText(d.device);
    subtype_->setText(d.subtype);
    sensorPicture_->setVisible(d.recognised());
    unknownPicture_->setVisible(!d.recognised());
    autoUpdate_->setVisible(d.motionChannel);
    for (int i = 0; i < 5; ++i) {
        const sensors::DiagnosticParameter& p = d.parameters[static_cast<std::size_t>(i)];
        // A present parameter without a value reads "--"; a parameter that is not present leaves
        // its row blank.
        const bool shown = p.present && p.value.has_value();
        names_[i]->setText(p.present ? p.name : QString());
        values_[i]->setText(shown ? QString::number(*p.value) : (p.present ? QStringLiteral("--") : QString()));
        // Failure icons appear only for a recognised device.
        icons_[i]->setVisible(d.recognised() && p.failed);
    }
    // The list is always refilled, but only a Failed verdict makes it visible; an empty list gets
    // "Нет ошибок".
    const bool listed = d.verdict() == sensors::DiagnosisVerdict::Failed;
    errors_->clear();
    for (const QString& e : d.errors)
        errors_->addItem(e);
    for (const QString& name : d.unanswered)
        errors_->addItem(QStringLiteral("Нет ответа: ") + name);
    if (errors_->count() == 0)
        errors_->addItem(QStringLiteral("Нет ошибок"));
    errors_->setCurrentRow(0);
    errorsCaption_->setVisible(listed);
    errors_->setVisible(listed);
    result_->setColour(d.verdictColour());
    result_->setText(d.verdictText());
}

void SensorDiagnosticsWindow::setLiveUpdate(bool on)
{
    // Called with a state the checkbox lacks, e.g. setLiveUpdate(true) while unchecked: setChecked
    // emits toggled(true), which re-enters with matching states and runs the body below once.
    if (autoUpdate_->isChecked() != on) {
        autoUpdate_->setChecked(on); // comes back here through toggled
        return;
    }
    live_->setVisible(on);
    // The live panel and the error list overlap in the window, so the list shows only with the
    // live panel off and a Failed verdict.
    errors_->setVisible(!on && diagnosis_ && diagnosis_->verdict() == sensors::DiagnosisVerdict::Failed);
    if (on)
        tPIRUpdate_.start();
    else
        tPIRUpdate_.stop();
}

void SensorDiagnosticsWindow::stopLive()
{
    tPIRUpdate_.stop();
    // Unchecking re-enters setLiveUpdate(false) through toggled. The explicit stop and hide cover
    // the case where the box was already unchecked.
    if (autoUpdate_->isChecked())
        autoUpdate_->setChecked(false);
    live_->hide();
}

void SensorDiagnosticsWindow::liveTick()
{
    // A tick is skipped while a sample is still in flight or another job holds the bus.
    if (!diagnosis_ || !diagnosis_->motionChannel || job_ != Job::None || waiting_ || process_.busy())
        return;
    job_ = Job::Sample;
    // false here, where the diagnosis passes true.
    process_.setProcess(true, lockName, false);
    run_.begin(sensors::sampleLiveMotion(*diagnosis_, sample_));
    run_.runInBackground();
}

void SensorDiagnosticsWindow::drawLive(const sensors::LiveMotion& live)
{
    liveLevel_->setText(QString::number(live.level));
    // The bar grows up from 153: a barHeight of 40 puts its top at 113.
    liveBar_->setGeometry(49, 153 - live.barHeight, 38, live.barHeight);
    // A triggered sample switches the bar from the connected colour to the fixed alternative
    // colour.
    fillColour(liveBar_, live.triggered ? WinColour(0x0000FF) : colours::Connected);
    triggerMark_->setVisible(live.trigger.has_value());
    triggerLabel_->setVisible(live.trigger.has_value());
    if (live.trigger) {
        // The 16-pixel label starts 8 pixels above the mark, so it is centred on the mark line.
        const int top = sensors::LiveMotion::markTop(*live.trigger);
        triggerMark_->move(44, top);
        triggerLabel_->move(96, top - 8);
        triggerLabel_->setText(QString::number(*live.trigger));
    }
    // The noise mark comes from the diagnosis, not from the sample, so it stays put between
    // samples.
    const auto noise = diagnosis_ ? diagnosis_->noise : std::nullopt;
    noiseMark_->setVisible(noise.has_value());
    noiseLabel_->setVisible(noise.has_value());
    if (noise) {
        const int top = sensors::LiveMotion::markTop(*noise);
        noiseMark_->move(44, top);
        noiseLabel_->move(96, top - 8);
        noiseLabel_->setText(QString::number(*noise));
    }
}

QString SensorDiagnosticsWindow::resultText() const { return result_->text(); }

void SensorDiagnosticsWindow::hideEvent(QHideEvent* event)
{
    // On hiding, the live display stops, a waiting diagnosis is dropped and a running one is
    // cancelled.
    stopLive();
    cancel();
    Dialog::hideEvent(event);
}

} // namespace brisa

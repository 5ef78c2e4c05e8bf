/*
 * Runs a two-point lux calibration as one fixed-height dialog whose width grows from column to
 * column. openFor creates the LuxCalibration, claims the process record, hides the main window and
 * shows the warning screen. Each button or timer handler checks stage_, moves it one step forward
 * and queues the device frames on exchanges_. A frame's callback starts the next single-shot
 * timer, so each wait counts from when the frame went out. hideEvent stops every timer, drops
 * queued frames, releases the process record and brings the main window back.
 */
#include "configurator/sensors/LuxCalibrationDialog.h"

#include "core/platform/Prompts.h"
#include "core/sensors/QuadrisCodes.h"
#include "core/shell/OperationLock.h"
#include "widgets/FlatButton.h"
#include "widgets/WinColours.h"

#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QRegularExpressionValidator>

namespace brisa {
namespace {

using sensors::sensor_colours::ButtonBlue;
using sensors::sensor_colours::WorkingGreen;

QString u(const char* text) { return QString::fromUtf8(text); }

// Creates a word-wrapped label placed at a fixed position. Vertical centring is always added to
// the requested horizontal alignment. The layout uses absolute geometry, not layouts, so every
// widget's position is fixed in pixels.
QLabel* label(const QString& text, QWidget* parent, const char* name, QRect geometry, Qt::Alignment align = Qt::AlignLeft)
{
    auto* l = new QLabel(text, parent);
    l->setObjectName(QString::fromLatin1(name));
    l->setGeometry(geometry);
    l->setAlignment(align | Qt::AlignVCenter);
    l->setWordWrap(true);
    return l;
}

// Draws the 96×96 result picture, sized to the imgOk/imgFail labels: a filled circle in the
// connected or error colour, with a white tick for success or a cross for failure.
QPixmap resultPicture(bool ok)
{
    QPixmap pixmap(96, 96);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(ok ? toQColor(colours::Connected) : toQColor(colours::Error));
    p.drawEllipse(QRectF(4, 4, 88, 88));
    p.setPen(QPen(Qt::white, 10, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    if (ok) {
        p.drawPolyline(QPolygonF({QPointF(28, 50), QPointF(42, 64), QPointF(68, 34)}));
    } else {
        p.drawLine(QPointF(32, 32), QPointF(64, 64));
        p.drawLine(QPointF(64, 32), QPointF(32, 64));
    }
    return pixmap;
}

// The step pictures: a luminaire at full (MAX) or low (MIN) light.
QPixmap luminairePicture(bool bright)
{
    // The 120×90 picture matches the label made for it in each step column. Only the alpha of the
    // light cone differs, 200 for MAX and 60 for MIN.
    QPixmap pixmap(120, 90);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0x60, 0x60, 0x60), 2));
    p.setBrush(QColor(0xD0, 0xD0, 0xD0));
    p.drawRect(QRectF(20, 10, 80, 12));
    QColor light = bright ? QColor(0xFF, 0xE0, 0x60, 200) : QColor(0xFF, 0xE0, 0x60, 60);
    p.setPen(Qt::NoPen);
    p.setBrush(light);
    p.drawPolygon(QPolygonF({QPointF(24, 22), QPointF(96, 22), QPointF(116, 86), QPointF(4, 86)}));
    return pixmap;
}

FlatButton* button(const QString& text, QWidget* parent, const char* name, QRect geometry)
{
    auto* b = new FlatButton(text, parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setGeometry(geometry);
    return b;
}

// Sets a button's colour, enabled state and caption together. Each stage change uses it to put a
// step button into its waiting, ready or done look.
void setState(FlatButton* b, WinColour colour, bool enabled, const QString& caption)
{
    b->setNormalColour(colour);
    b->setEnabled(enabled);
    b->setText(caption);
}

} // namespace

// exchanges_ is declared last, so it is built last and destroyed first. Frames still queued can no
// longer reach calibration_ once it is gone.
LuxCalibrationDialog::LuxCalibrationDialog(DaliChannel& quadrisChannel, ProcessRecord& process, Prompts& prompts,
                                           QWidget* mainWindow, QWidget* parent)
    : Dialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint)
    , channel_(quadrisChannel)
    , process_(process)
    , prompts_(prompts)
    , mainWindow_(mainWindow)
    , exchanges_(quadrisChannel, process, QString())
{
    setObjectName(QStringLiteral("Form7"));
    setWindowTitle(u("Калибровка канала освещенности"));
    // The dialog starts at full width so the warning screen can cover all three columns. okClicked
    // later narrows the window to the first column.
    setFixedSize(FullWidth, FixedHeight);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);

    // A single validator, owned by the dialog, serves both lux edits. It accepts up to five
    // digits, and checkEdit deals with values above the range.
    auto* digits = new QRegularExpressionValidator(QRegularExpression(QStringLiteral("\\d{0,5}")), this);
    // Builds one step column at horizontal offset left (heading, MAX/MIN caption, luminaire
    // picture, lux edit) and returns the edit. Column 1 sits at x 0 and column 2 at x 252.
    const auto column = [&](int left, const char* step, const char* level, bool bright) {
        label(u(step), this, "", QRect(left + 10, 10, 230, 24), Qt::AlignCenter);
        auto* l = label(u(level), this, "", QRect(left + 10, 34, 230, 28), Qt::AlignCenter);
        QFont f = l->font();
        f.setPointSize(f.pointSize() + 6);
        f.setBold(true);
        l->setFont(f);
        label({}, this, "", QRect(left + 65, 70, 120, 90))->setPixmap(luminairePicture(bright));
        label(u("Освещенность [0,,,1000лк]:"), this, "", QRect(left + 10, 230, 230, 22));
        auto* edit = new QLineEdit(QStringLiteral("0"), this);
        edit->setGeometry(left + 65, 256, 120, 26);
        edit->setValidator(digits);
        return edit;
    };
    eLuxMax_ = column(0, "Шаг 1 из 2:", "MAX", true);
    eLuxMax_->setObjectName(QStringLiteral("eLuxMax"));
    eLuxMin_ = column(Step1Width + 2, "Шаг 2 из 2:", "MIN", false);
    eLuxMin_->setObjectName(QStringLiteral("eLuxMin"));
    // textEdited fires only on user typing, not on setText. So the resets in okClicked and the
    // corrections in checkEdit do not prompt again.
    connect(eLuxMax_, &QLineEdit::textEdited, this, [this] { checkEdit(eLuxMax_); });
    connect(eLuxMin_, &QLineEdit::textEdited, this, [this] { checkEdit(eLuxMin_); });

    // The brightness arrows sit only in column 1 (x 20 and x 186). raiseClicked and lowerClicked
    // still accept clicks in any stage after the warning.
    auto* up = button(QStringLiteral("▲"), this, "imgUp", QRect(20, 170, 44, 40));
    up->setToolTip(u("Увеличить яркость светильников (если возможно)"));
    up->setColours(ButtonBlue, colours::Maroon);
    auto* down = button(QStringLiteral("▼"), this, "imgDn", QRect(186, 170, 44, 40));
    down->setToolTip(u("Уменьшить яркость светильников"));
    down->setColours(ButtonBlue, colours::Maroon);
    connect(up, &FlatButton::clicked, this, &LuxCalibrationDialog::raiseClicked);
    connect(down, &FlatButton::clicked, this, &LuxCalibrationDialog::lowerClicked);

    bMax_ = button(u("Подождите..."), this, "bMax", QRect(45, 300, 160, 32));
    bMin_ = button(u("Подождите..."), this, "bMin", QRect(Step1Width + 47, 300, 160, 32));
    connect(bMax_, &FlatButton::clicked, this, &LuxCalibrationDialog::maximumClicked);
    connect(bMin_, &FlatButton::clicked, this, &LuxCalibrationDialog::minimumClicked);

    // The result column starts at x 504, just past the 502 pixels that show the first two columns.
    const int right = Step2Width + 2;
    label(u("Результат калибровки"), this, "", QRect(right + 10, 10, 230, 24), Qt::AlignCenter);
    // imgOk_ and imgFail_ share one rectangle; showResult makes exactly one of them visible.
    imgOk_ = label({}, this, "imgOk", QRect(right + 77, 80, 96, 96));
    imgOk_->setPixmap(resultPicture(true));
    imgFail_ = label({}, this, "imgFail", QRect(right + 77, 80, 96, 96));
    imgFail_->setPixmap(resultPicture(false));
    imgOk_->hide();
    imgFail_->hide();
    lRes_ = label(u("Результат"), this, "lRes", QRect(right + 10, 190, 230, 40), Qt::AlignCenter);
    bDone_ = button(u("Выход"), this, "bDone", QRect(right + 45, 300, 160, 32));
    connect(bDone_, &FlatButton::clicked, this, &QDialog::accept);

    // The warning screen covers the three columns until OK.
    warning_ = new QWidget(this);
    // The warning panel covers the whole dialog. openFor raises it over the step columns each time
    // it opens, and okClicked hides it.
    warning_->setObjectName(QStringLiteral("pScreen1"));
    warning_->setGeometry(0, 0, FullWidth, FixedHeight);
    warning_->setAutoFillBackground(true);
    auto* attention = label(u("ВНИМАНИЕ!"), warning_, "", QRect(0, 60, FullWidth, 40), Qt::AlignCenter);
    QFont big = attention->font();
    big.setPointSize(big.pointSize() + 8);
    big.setBold(true);
    attention->setFont(big);
    label(u("Для проведения калибровки Вам понадобится ЛЮКСМЕТР"), warning_, "", QRect(0, 130, FullWidth, 24),
          Qt::AlignCenter);
    label(u("Потребуется ввести значения освещенности"), warning_, "", QRect(0, 160, FullWidth, 24), Qt::AlignCenter);
    auto* ok = button(QStringLiteral("OK"), warning_, "bOk", QRect(FullWidth / 2 - 170, 260, 160, 34));
    ok->setColours(ButtonBlue, colours::Gray);
    auto* cancel = button(u("Отмена"), warning_, "bCancel", QRect(FullWidth / 2 + 10, 260, 160, 34));
    cancel->setColours(colours::Gray, colours::Silver);
    connect(ok, &FlatButton::clicked, this, &LuxCalibrationDialog::okClicked);
    connect(cancel, &FlatButton::clicked, this, &QDialog::reject);
    setDefaultButton(ok);

    // All three timers are single-shot, and each is started only by the callback of the frame
    // before it. Their intervals come from the LuxCalibration constants.
    for (QTimer* t : {&tStart_, &tButton1_, &tButton2_})
        t->setSingleShot(true);
    tStart_.setInterval(sensors::LuxCalibration::StartWaitMs);
    tButton1_.setInterval(sensors::LuxCalibration::MaximumWaitMs);
    tButton2_.setInterval(sensors::LuxCalibration::MinimumWaitMs);
    connect(&tStart_, &QTimer::timeout, this, &LuxCalibrationDialog::startTick);
    connect(&tButton1_, &QTimer::timeout, this, &LuxCalibrationDialog::button1Tick);
    connect(&tButton2_, &QTimer::timeout, this, &LuxCalibrationDialog::button2Tick);
}

void LuxCalibrationDialog::setWidthTo(int width) { setFixedSize(width, FixedHeight); }

// Any frames left from a previous run are dropped before the new calibration object replaces the
// old one. Their steps would otherwise refer to the calibration being destroyed.
void LuxCalibrationDialog::openFor(int lightAddress, std::optional<int> group)
{
    exchanges_.drop();
    calibration_ = std::make_unique<sensors::LuxCalibration>(channel_, lightAddress, group);
    // Marks the process as busy for as long as the dialog is open. hideEvent clears it, but only
    // when open_ was set here.
    process_.setProcess(true, QString(), false);
    open_ = true;
    stage_ = Stage::Warning;
    setWidthTo(FullWidth);
    warning_->show();
    warning_->raise();
    eLuxMax_->setEnabled(true);
    eLuxMin_->setEnabled(true);
    imgOk_->hide();
    imgFail_->hide();
    lRes_->setText(u("Результат"));
    // The main window stays hidden until hideEvent shows it again.
    if (mainWindow_)
        mainWindow_->hide();
    showOver();
}

// Ignored unless the warning screen is current and a calibration exists, so repeated OK clicks
// cannot queue the start frame twice.
void LuxCalibrationDialog::okClicked()
{
    if (stage_ != Stage::Warning || !calibration_)
        return;
    eLuxMax_->setText(QStringLiteral("0"));
    eLuxMin_->setText(QStringLiteral("0"));
    setState(bMax_, colours::Gray, false, u("Подождите..."));
    // Narrowing to 250 pixels shows only column 1. maximumClicked widens to 502 and showResult to
    // 754.
    setWidthTo(Step1Width);
    setState(bMin_, colours::Silver, false, u("Подождите..."));
    setState(bDone_, colours::Silver, false, u("Выход"));
    stage_ = Stage::Step1Waiting;
    // The 4 s run from the moment the start command went out.
    exchanges_.enqueue(calibration_->start(), [this] { tStart_.start(); });
    warning_->hide();
    setFirstInput(eLuxMax_);
    setDefaultButton(bMax_);
}

// A timeout that arrives after the stage has moved on, or after closing and reopening, does
// nothing.
void LuxCalibrationDialog::startTick()
{
    if (stage_ != Stage::Step1Waiting)
        return;
    setState(bMax_, ButtonBlue, true, u("Ввести значение"));
    stage_ = Stage::Step1Ready;
    focusAndSelect(eLuxMax_);
}

// parseLux reports a corrected text when the entry is out of range. The user is told, and the edit
// gets the corrected text.
void LuxCalibrationDialog::checkEdit(QLineEdit* edit)
{
    const auto entry = sensors::LuxCalibration::parseLux(edit->text());
    if (entry.corrected) {
        prompts_.message(u("Введите корректное значение: 0...1000"));
        edit->setText(*entry.corrected);
    }
}

void LuxCalibrationDialog::maximumClicked()
{
    if (stage_ != Stage::Step1Ready)
        return;
    // The correction runs first, so the value parsed next is the one the edit now shows.
    checkEdit(eLuxMax_);
    const auto entry = sensors::LuxCalibration::parseLux(eLuxMax_->text());
    // After any correction, an entry that is still not a whole number, such as an empty field,
    // leaves the stage at Step1Ready.
    if (!entry.lux)
        return; // not a whole number: nothing is sent, the step waits
    setState(bMax_, WorkingGreen, false, u("Готово"));
    setState(bMin_, colours::Gray, false, u("Подождите..."));
    setWidthTo(Step2Width);
    // The maximum edit is frozen once its value is queued, so the number sent stays the number
    // shown.
    eLuxMax_->setEnabled(false);
    stage_ = Stage::Step2Waiting;
    exchanges_.enqueue(calibration_->sendMaximum(*entry.lux), [this] { tButton1_.start(); });
}

// The first button's timeout opens step 2. It is ignored unless the maximum frame has gone out and
// the stage is still Step2Waiting.
void LuxCalibrationDialog::button1Tick()
{
    if (stage_ != Stage::Step2Waiting)
        return;
    setState(bMin_, ButtonBlue, true, u("Ввести значение"));
    stage_ = Stage::Step2Ready;
    setDefaultButton(bMin_);
    focusAndSelect(eLuxMin_);
}

void LuxCalibrationDialog::minimumClicked()
{
    if (stage_ != Stage::Step2Ready)
        return;
    // Same order as step 1: correct the text, then parse it, and send nothing unless it is a whole
    // number.
    checkEdit(eLuxMin_);
    const auto entry = sensors::LuxCalibration::parseLux(eLuxMin_->text());
    if (!entry.lux)
        return;
    setState(bMin_, WorkingGreen, false, u("Готово"));
    eLuxMin_->setEnabled(false);
    // The window stays at two columns until the status has been asked and showResult runs.
    stage_ = Stage::ResultWaiting;
    exchanges_.enqueue(calibration_->sendMinimum(*entry.lux), [this] { tButton2_.start(); });
}

void LuxCalibrationDialog::button2Tick()
{
    if (stage_ != Stage::ResultWaiting)
        return;
    // The status query is given answer_, which showResult reads once this frame has gone out.
    exchanges_.enqueue(calibration_->askCalibrated(answer_), [this] { showResult(); });
}

// Maps answer_ to the result. true means success; false means a calibration error; no value means
// the device did not answer, and the text then names its address, e.g. "A5". value_or(false)
// treats a missing answer as failure for the pictures.
void LuxCalibrationDialog::showResult()
{
    if (stage_ != Stage::ResultWaiting)
        return;
    const auto answer = answer_;
    const bool ok = answer.value_or(false);
    imgOk_->setVisible(ok);
    imgFail_->setVisible(!ok);
    // A status that did not answer is a failed calibration that names the channel.
    lRes_->setText(ok       ? u("Калибровка прошла успешно")
                   : answer ? u("Ошибка калибровки")
                            : u("Ошибка калибровки: устройство A%1 не ответило").arg(calibration_->address()));
    setWidthTo(FullWidth);
    setState(bDone_, ButtonBlue, true, u("Выход"));
    stage_ = Stage::Result;
    setDefaultButton(bDone_);
    bDone_->setFocus();
}

// Brightness frames go into the same queue as the step frames, behind any of them still pending.
// They have no callback, so no stage changes.
void LuxCalibrationDialog::raiseClicked()
{
    // UP is never sent blind again: a click while a step is on its way waits its turn.
    if (calibration_ && stage_ != Stage::Warning)
        exchanges_.enqueue(calibration_->raise(), {});
}

void LuxCalibrationDialog::lowerClicked()
{
    if (calibration_ && stage_ != Stage::Warning)
        exchanges_.enqueue(calibration_->lower(), {});
}

QString LuxCalibrationDialog::resultText() const { return lRes_->text(); }
// isVisibleTo(this) reports the picture's own visibility, so the answer still holds after the
// dialog has been hidden.
bool LuxCalibrationDialog::resultOk() const { return imgOk_->isVisibleTo(this); }

void LuxCalibrationDialog::hideEvent(QHideEvent* event)
{
    // Closing by any means ends the procedure without further frames.
    tStart_.stop();
    tButton1_.stop();
    tButton2_.stop();
    exchanges_.drop();
    // open_ makes the cleanup run once per openFor. Later hide events, or a hide before any open,
    // do not release the process or call closed again.
    if (open_) {
        open_ = false;
        // Resetting the stage makes any stray timeout or queued callback a no-op.
        stage_ = Stage::Warning;
        process_.setProcess(false, QString(), false);
        if (closed)
            closed();
        if (mainWindow_)
            mainWindow_->show();
    }
    Dialog::hideEvent(event);
}

} // namespace brisa

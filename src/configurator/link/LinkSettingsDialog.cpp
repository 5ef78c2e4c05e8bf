/*
 * Edits the link settings record and the link options through number boxes and check boxes. The
 * constructor builds the rows at fixed positions and fills them from the record. openDialog
 * reloads both stores from their files before showing. save reads, clamps and writes back five
 * numbers and six check boxes, then hides the dialog through the single-shot close_ timer, which
 * cancel, openDialog and rejection all stop. restoreDefaults writes fixed values and saves them
 * without closing. The record, options and files are held by reference, so the owner sees every
 * change made here.
 */
#include "configurator/link/LinkSettingsDialog.h"

#include "widgets/FlatButton.h"
#include "widgets/WinColours.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QRegularExpressionValidator>

#include <algorithm>

namespace brisa {
namespace {

// Every number box starts at this x. Its width of BoxWidth ends it at 486, inside the 500-pixel
// dialog.
constexpr int BoxX = 426;
constexpr int DialogWidth = 500;
constexpr int BoxWidth = 60;

// The colour is written as a style sheet in QColor's #rrggbb name form. This replaces any earlier
// style sheet on the box, so the last call decides between pink and white.
void paintBox(QLineEdit* box, WinColour colour)
{
    box->setStyleSheet(QStringLiteral("background-color: %1;").arg(toQColor(colour).name()));
}

// Digits only: an empty box reads as 0 and is clamped to the minimum like any value below it.
int readNumber(const QLineEdit* box)
{
    // QString::toLongLong gives 0 for an empty or unparsable text. The cap at one billion keeps
    // the cast into int range. The max length of 9 digits already keeps typed text below it. For
    // example, "900" gives 900, which save then clamps to 800 for the TCP timeout.
    return static_cast<int>(std::min<qlonglong>(box->text().toLongLong(), 1'000'000'000));
}

// With x 12 and width DialogWidth - 24, the label spans the dialog with a 12-pixel margin on each
// side.
QLabel* heading(const QString& text, QWidget* parent, int y, bool bold = true)
{
    auto* l = new QLabel(text, parent);
    l->setGeometry(12, y, DialogWidth - 24, 20);
    QFont f = l->font();
    f.setBold(bold);
    l->setFont(f);
    return l;
}

} // namespace

LinkSettingsDialog::LinkSettingsDialog(LinkSettingsRecord& record, LinkSettingsFile& file, LinkOptions& options,
                                       LinkOptionsFile& optionsFile, Prompts& prompts,
                                       std::function<void(bool)> setHintsShown, QWidget* parent)
    : Dialog(parent, Qt::Tool | Qt::MSWindowsFixedSizeDialogHint), record_(record), file_(file), options_(options),
      optionsFile_(optionsFile), prompts_(prompts), setHintsShown_(std::move(setHintsShown))
{
    // The object names, this one and those of the boxes and buttons, can be used to find the
    // widgets with findChild.
    setObjectName(QStringLiteral("Form2"));
    setWindowTitle(QStringLiteral("Дополнительные настройки"));
    setFixedSize(DialogWidth, 480);

    auto* title = heading(QStringLiteral("Обмен данными со шлюзом"), this, 8);
    QFont big = title->font();
    big.setPointSize(big.pointSize() + 2);
    title->setFont(big);
    title->setAlignment(Qt::AlignCenter);

    // One validator, owned by the dialog, is shared by all five number boxes, so none accepts
    // anything but digits.
    auto* digits = new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), this);
    auto numberRow = [&](const char* name, const QString& text, int y) {
        auto* l = new QLabel(text, this);
        l->setGeometry(20, y, BoxX - 24, 34);
        l->setWordWrap(true);
        auto* box = new QLineEdit(this);
        box->setObjectName(QString::fromLatin1(name));
        // The box sits 5 pixels below the top of its 34-pixel label, so it lines up with a wrapped
        // two-line caption.
        box->setGeometry(BoxX, y + 5, BoxWidth, 24);
        box->setAlignment(Qt::AlignCenter);
        box->setValidator(digits);
        box->setMaxLength(9);
        // textEdited fires only on user edits, not on setText, so showValues and restoreDefaults
        // leave the boxes white. Only typing turns a box pink until the next save.
        connect(box, &QLineEdit::textEdited, this, [box] { paintBox(box, colours::EditedPink); });
        return box;
    };
    heading(QStringLiteral("Общие настройки:"), this, 40);
    // Rows are spaced 36 pixels apart within a section. Each section heading adds 40 pixels.
    retryCount_ = numberRow("eRtryCnt", QStringLiteral("Макс. кол-во попыток чтения регистра  (1...10)"), 60);
    retryWait_ = numberRow("eRetryWait", QStringLiteral("Интервал между повторными запросами, мс (10...500)"), 96);
    heading(QStringLiteral("Настройки TCP:"), this, 136);
    tcpTimeout_ = numberRow("eTCPTO", QStringLiteral("Время ожидания ответа шлюза, мс (10...800)"), 156);
    heading(QStringLiteral("Настройки RTU / USB (VCP):"), this, 196);
    sendTimeout_ = numberRow("eRTUSendTO", QStringLiteral("Макс. время ожидания отправки пакета, мс (5...2000)"), 216);
    replyTimeout_ = numberRow("eRTURplyTO", QStringLiteral("Макс. время ожидания ответа шлюза, мс (20...5000)"), 252);
    heading(QStringLiteral("Другое:"), this, 292);

    auto checkRow = [&](const char* name, const QString& text, int y) {
        auto* box = new QCheckBox(text, this);
        box->setObjectName(QString::fromLatin1(name));
        box->setGeometry(20, y, DialogWidth - 30, 22);
        // Every one of these four boxes goes through checkBoxClicked. The fast-poll and
        // fixed-timeout boxes below are not connected and change nothing until save.
        connect(box, &QCheckBox::clicked, this, &LinkSettingsDialog::checkBoxClicked);
        return box;
    };
    showHints_ = checkRow("cbShowHints", QStringLiteral(" Отображать подсказки"), 312);
    showCalc_ = checkRow("cbShowCalc", QStringLiteral("Предлагать отображать калькулятор яркости"), 334);
    showFerrum_ = checkRow("cbShowFerrum", QStringLiteral("Отображать вкладку Ferrum"), 356);
    gatewayPage_ = checkRow("cbGWSettings", QStringLiteral("Отображать вкладку Настройки Шлюза (при подключении шлюза)"), 378);
    fastPoll_ = new QCheckBox(QStringLiteral("Быстрый опрос ответа DALI"), this);
    fastPoll_->setObjectName(QStringLiteral("cbFastPoll"));
    fastPoll_->setGeometry(20, 400, DialogWidth - 30, 22);
    fastPoll_->setToolTip(QStringLiteral(
        "Ответ устройства DALI проверяется каждые несколько миллисекунд с момента, когда обмен мог\n"
        "завершиться, вместо фиксированных пауз 25 + 25 мс: поиск и чтение устройств идут быстрее.\n"
        "Отключите, если шлюз пропускает ответы."));
    fixedTimeout_ = new QCheckBox(QStringLiteral("Фиксированный тайм-аут"), this);
    fixedTimeout_->setObjectName(QStringLiteral("cbFixedTimeout"));
    fixedTimeout_->setGeometry(20, 422, DialogWidth - 30, 22);
    fixedTimeout_->setToolTip(QStringLiteral(
        "Каждая попытка ждет ответа шлюза все время ожидания, заданное выше.\n"
        "Без отметки время ожидания следует за измеренным временем ответа (не больше заданного),\n"
        "и потерянный ответ повторяется быстрее."));

    auto button = [&](const char* name, const QString& text, int x, WinColour normal, WinColour pressed) {
        auto* b = new FlatButton(text, this);
        b->setObjectName(QString::fromLatin1(name));
        b->setGeometry(x, 448, 156, 26);
        b->setColours(normal, pressed);
        return b;
    };
    connect(button("bDefault", QStringLiteral("По умолчанию"), 10, colours::Silver, colours::Gray),
            &FlatButton::clicked, this, &LinkSettingsDialog::restoreDefaults);
    connect(button("bCancel", QStringLiteral("Отмена"), 172, colours::Maroon, colours::GrayText),
            &FlatButton::clicked, this, &LinkSettingsDialog::cancel);
    FlatButton* saveButton = button("bSave", QStringLiteral("Сохранить"), 334, colours::Maroon, colours::GrayText);
    connect(saveButton, &FlatButton::clicked, this, &LinkSettingsDialog::save);
    setDefaultButton(saveButton);
    // Esc cancels like "Отмена".
    connect(this, &QDialog::rejected, &close_, &QTimer::stop);

    close_.setSingleShot(true);
    close_.setInterval(500);
    connect(&close_, &QTimer::timeout, this, &QDialog::hide);
    // This first fill uses the record as it was passed in. openDialog reloads from the file later.
    showValues();
}

void LinkSettingsDialog::openDialog()
{
    // Stopping the timer keeps a close left pending by an earlier save from hiding the dialog just
    // reopened.
    close_.stop();
    // Centred on the screen.
    if (QScreen* s = screen())
        move(s->availableGeometry().center() - rect().center());
    // Loading overwrites the shared record and options, so unsaved edits from an earlier opening
    // are dropped.
    file_.load(record_);
    options_ = optionsFile_.load();
    showValues();
    setBoxesWhite();
    showOver();
}

void LinkSettingsDialog::showValues()
{
    retryCount_->setText(QString::number(record_.retryCount));
    retryWait_->setText(QString::number(record_.retryIntervalMs));
    tcpTimeout_->setText(QString::number(record_.tcpTimeout));
    sendTimeout_->setText(QString::number(record_.serialSendTimeoutMs));
    replyTimeout_->setText(QString::number(record_.serialAnswerTimeoutMs));
    showHints_->setChecked(record_.showHints != 0);
    showCalc_->setChecked(record_.showCalculator != 0);
    showFerrum_->setChecked(record_.showFerrumPage != 0);
    gatewayPage_->setChecked(record_.showGatewayPage != 0);
    fastPoll_->setChecked(options_.fastReplyPoll);
    fixedTimeout_->setChecked(options_.fixedTimeout);
}

void LinkSettingsDialog::setBoxesWhite()
{
    // The boxes go back to white here in every case, whether or not any edit is saved later.
    for (QLineEdit* box : {retryCount_, retryWait_, tcpTimeout_, sendTimeout_, replyTimeout_})
        paintBox(box, colours::White);
}

void LinkSettingsDialog::save()
{
    setBoxesWhite();
    // Each number is clamped to the range shown in its caption. For example, an empty retry-count
    // box reads 0 and is stored as 1, and "0700" in the TCP box is stored as 700.
    record_.retryIntervalMs = std::clamp(readNumber(retryWait_), 10, 500);
    record_.retryCount = std::clamp(readNumber(retryCount_), 1, 10);
    record_.tcpTimeout = std::clamp(readNumber(tcpTimeout_), 10, 800);
    record_.serialSendTimeoutMs = std::clamp(readNumber(sendTimeout_), 5, 2000);
    record_.serialAnswerTimeoutMs = std::clamp(readNumber(replyTimeout_), 20, 5000);
    record_.showHints = showHints_->isChecked() ? 1 : 0;
    record_.showCalculator = showCalc_->isChecked() ? 1 : 0;
    record_.showFerrumPage = showFerrum_->isChecked() ? 1 : 0;
    record_.showGatewayPage = gatewayPage_->isChecked() ? 1 : 0;
    options_.fastReplyPoll = fastPoll_->isChecked();
    options_.fixedTimeout = fixedTimeout_->isChecked();
    // LinkSettingsFile::save counts as success only when it returns 1, and the options file only
    // when it returns true. On failure the dialog stays open and the boxes keep the typed text.
    if (file_.save(record_) != 1 || !optionsFile_.save(options_)) {
        prompts_.message(QStringLiteral("Не удалось сохранить параметры"));
        return;
    }
    // Writing the stored values back shows the clamped numbers, for example 800 in place of a
    // typed 900, during the 500 ms before the dialog hides.
    showValues();
    close_.start();
}

void LinkSettingsDialog::restoreDefaults()
{
    record_.retryIntervalMs = 20;
    record_.retryCount = 3;
    record_.tcpTimeout = 500;
    record_.serialAnswerTimeoutMs = 2000;
    record_.serialSendTimeoutMs = 400;
    record_.showHints = 1;
    record_.showCalculator = 1;
    record_.showFerrumPage = 0;
    record_.showGatewayPage = 1;
    options_.fastReplyPoll = false;
    options_.fixedTimeout = false;
    // The defaults are saved at once. showValues runs whether or not saving succeeded, so the
    // boxes show the defaults held in memory.
    if (file_.save(record_) != 1 || !optionsFile_.save(options_))
        prompts_.message(QStringLiteral("Не удалось сохранить параметры"));
    showValues();
    setBoxesWhite();
}

void LinkSettingsDialog::cancel()
{
    close_.stop();
    hide();
}

void LinkSettingsDialog::checkBoxClicked()
{
    // setHintsShown_ may be empty, so it is called only when it is set. It receives the box's
    // current state, and the hints change at once.
    if (setHintsShown_)
        setHintsShown_(showHints_->isChecked());
    // This writes the record as it stands in memory. The clicked box's state reaches the record
    // only through save.
    file_.save(record_);
}

} // namespace brisa

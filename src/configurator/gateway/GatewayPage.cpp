/*
 * Builds the gateway settings page: relay buttons, the info labels, the TCP and RTU edit fields
 * and a transparent DALI command box. Refresh, save and relay-toggle requests become procedures
 * from GatewayAdmin. They wait in operations_ and run one at a time on adminRun_ in the
 * background. Each has a continuation that receives the shared adminResult_ flag when the run
 * ends. A one-second timer starts bus-fault looks on watchRun_, and transparent commands go
 * through transparentRun_. Field colours show the state: white for shown or saved values, pink for
 * edited ones, and green for values just read. Single-shot timers switch the green back.
 */
#include "configurator/gateway/GatewayPage.h"

#include "core/dali/DaliChannel.h"
#include "core/link/RegisterAccess.h"
#include "core/platform/Prompts.h"
#include "widgets/FlatButton.h"
#include "widgets/Hints.h"
#include "widgets/PageStyle.h"
#include "widgets/WinColours.h"

#include <QComboBox>
#include <QGraphicsOpacityEffect>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

namespace brisa {

using gateway::FieldKind;
using gateway::GatewayInfo;

namespace {
// The colour of an open relay button. A closed relay is shown in maroon.
constexpr WinColour MedGray = 0xA4A0A0; // clMedGray
constexpr int ButtonRowGap = 6;          // room between a group's last row and its buttons

// The char literals hold UTF-8 Cyrillic text, so they are decoded as UTF-8, not Latin-1.
QString u(const char* text) { return QString::fromUtf8(text); }

// The register view button goes out of sight while the mouse button is down and comes back on
// release, before clicked() opens the view. It is made fully transparent instead of hidden: a
// hidden widget loses the mouse and would never see the release that brings it back.
class RegisterViewButton final : public FlatButton {
public:
    using FlatButton::FlatButton;

protected:
    void mousePressEvent(QMouseEvent* event) override
    {
        // Only the left button hides it. Each press installs a fresh effect, and setGraphicsEffect
        // deletes any effect already set.
        FlatButton::mousePressEvent(event);
        if (event->button() == Qt::LeftButton) {
            auto* outOfSight = new QGraphicsOpacityEffect(this);
            outOfSight->setOpacity(0.0);
            setGraphicsEffect(outOfSight);
        }
    }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        // Removing the effect before the base handler runs makes the button visible again before
        // it acts on the release.
        if (event->button() == Qt::LeftButton)
            setGraphicsEffect(nullptr);
        FlatButton::mouseReleaseEvent(event);
    }
};
} // namespace

GatewayPage::GatewayPage(gateway::GatewayAdmin& admin, DaliChannel& mainChannel, Prompts& prompts, QWidget* parent)
    : QWidget(parent)
    , admin_(admin)
    , main_(mainChannel)
    , prompts_(prompts)
    , runner_(mainChannel)
    , transparentRun_(runner_, mainChannel.flags())
    , watchRun_(runner_)
    , adminRun_(runner_)
{
    // adminRun_ runs the queued operations, and each of its ends drives the queue.
    connect(&adminRun_, &procedure::ProcedureRun::ended, this, &GatewayPage::operationEnded);
    setObjectName(QStringLiteral("pcGW"));
    build();
    // Looks for a bus fault once a second for as long as the page exists.
    tRegUpd_.setInterval(1000);
    connect(&tRegUpd_, &QTimer::timeout, this, &GatewayPage::watchBusFault);
    tRegUpd_.start();
    // A single-shot second for the green "just read" colour before each group turns back.
    for (QTimer* t : {&tResetColorGW_, &tResetColorRTU_}) {
        t->setInterval(1000);
        t->setSingleShot(true);
    }
    connect(&tResetColorGW_, &QTimer::timeout, this, &GatewayPage::resetTcpColour);
    connect(&tResetColorRTU_, &QTimer::timeout, this, &GatewayPage::resetRtuColour);
}

QLineEdit* GatewayPage::numberEdit(const QString& name, FieldKind kind, const QString& text)
{
    auto* edit = new QLineEdit(text, this);
    edit->setObjectName(name);
    // The validator admits only digits, and an empty text too. Range checks come from
    // correctField.
    edit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), edit));
    edit->setMaximumWidth(60);
    edit->setFixedHeight(20);
    // textEdited fires only on user input, so the fill functions that call setText never turn a
    // field pink. A non-empty message means the typed value was corrected. The corrected text
    // replaces it and the user is told why.
    connect(edit, &QLineEdit::textEdited, this, [this, edit, kind](const QString& typed) {
        const auto c = gateway::correctField(kind, typed);
        if (!c.message.isEmpty()) {
            edit->setText(c.text);
            prompts_.message(c.message, QString(), PromptIcon::Information);
        }
        setFieldColour(edit, colours::EditedPink);
    });
    setFieldColour(edit, colours::White);
    return edit;
}

QLabel* GatewayPage::valueLabel(const QString& name, const QString& text)
{
    auto* label = new QLabel(text, this);
    label->setObjectName(name);
    return label;
}

void GatewayPage::build()
{
    auto* top = new QHBoxLayout(this);
    auto* left = new QVBoxLayout;
    auto* right = new QVBoxLayout;
    top->addLayout(left);
    top->addLayout(right);

    auto* title = pageHeading(QStringLiteral("Настройка шлюза ") + QStringLiteral("Vantor-GW"), this);
    title->setObjectName(QStringLiteral("lGWName"));
    // Too long for the column at large fonts: it wraps instead of running into the TCP box.
    title->setWordWrap(true);
    left->addWidget(title);

    // РЕЛЕ
    auto* relayBox = new QGroupBox(QStringLiteral("РЕЛЕ"), this);
    auto* relayGrid = new QGridLayout(relayBox);
    // Two relay buttons. Button i toggles relay i + 1, so the first button is relay 1.
    for (int i = 0; i < 2; ++i) {
        relayGrid->addWidget(new QLabel(QStringLiteral("Реле %1:").arg(i + 1), relayBox), i, 0);
        relays_[i] = new FlatButton(GatewayInfo::relayText(false), relayBox);
        relays_[i]->setObjectName(QStringLiteral("bRelay%1").arg(i + 1));
        relays_[i]->setColours(MedGray, colours::GrayText);
        relays_[i]->setMinimumSize(100, 22);
        relayGrid->addWidget(relays_[i], i, 1);
        connect(relays_[i], &FlatButton::clicked, this, [this, i] { toggleRelay(i + 1); });
    }
    left->addWidget(relayBox);

    // ОБ УСТРОЙСТВЕ
    auto* infoBox = new QGroupBox(QStringLiteral("ОБ УСТРОЙСТВЕ"), this);
    auto* infoGrid = new QGridLayout(infoBox);
    infoGrid->setVerticalSpacing(1);
    infoGrid->setContentsMargins(8, 4, 8, 4);
    int row = 0;
    // Each call takes the next grid row, and every subHeading takes one as well. That keeps
    // captions and values lined up in order.
    const auto addInfo = [&](const char* caption, const char* name, const char* initial) {
        infoGrid->addWidget(new QLabel(u(caption), infoBox), row, 0);
        auto* l = valueLabel(QString::fromLatin1(name), u(initial));
        infoGrid->addWidget(l, row++, 1);
        return l;
    };
    lSWver_ = addInfo("Версия ПО:", "lSWver", "--");
    lHWver_ = addInfo("Версия платы:", "lHWver", "--");
    lMAC_ = addInfo("MAC-адрес:", "lMAC", "00:00:00:00:00:00");
    lIPcur_ = addInfo("IP-адрес:", "lIPcur", "--");
    lMaskCur_ = addInfo("Маска подсети:", "lMaskCur", "--");
    lMainGWCur_ = addInfo("Основной шлюз:", "lMainGWCur", "--");
    lGWPort_ = addInfo("Порт шлюза:", "lGWPort", "--");
    lGWMonPort_ = addInfo("Порт монитора:", "lGWMonPort", "--");
    infoGrid->addWidget(subHeading(QStringLiteral("Modbus TCP"), infoBox), row++, 0);
    lSlaveIDTCP_ = addInfo("ID (TCP):", "lSlaveIDTCP", "--");
    infoGrid->addWidget(subHeading(QStringLiteral("Modbus RTU"), infoBox), row++, 0);
    lSlaveIDRTU_ = addInfo("ID (RTU):", "lSlaveIDRTU", "--");
    lBaudrate_ = addInfo("Скорость:", "lBaudrate", "--");
    lParity_ = addInfo("Паритет:", "lParity", "--");
    lStopBits_ = addInfo("Стоп-биты:", "lStopBits", "--");
    lDelay_ = addInfo("Задержка:", "lDelay", "--");
    infoGrid->addWidget(subHeading(QStringLiteral("Монитор"), infoBox), row++, 0);
    lMonMode_ = addInfo("Режим монитора:", "lMonMode", "--");
    auto* update = new FlatButton(QStringLiteral("Обновить"), infoBox);
    update->setObjectName(QStringLiteral("bUpdate"));
    setHint(update, QStringLiteral("Обновить информацию о шлюзе"));
    update->setColours(colours::Maroon, colours::GrayText);
    connect(update, &FlatButton::clicked, this, [this] { refreshGatewayInfo(); });
    // row now points past the last label. One gap row is reserved, and both buttons go on the row
    // after it.
    infoGrid->setRowMinimumHeight(row++, ButtonRowGap); // the buttons clear of the last row
    infoGrid->addWidget(update, row, 0);
    auto* image5 = new RegisterViewButton(QStringLiteral("Регистры"), infoBox);
    image5->setObjectName(QStringLiteral("Image5"));
    setHint(image5, QStringLiteral("Состояние регистров  шлюза"));
    image5->setColours(colours::Silver, colours::Gray);
    connect(image5, &FlatButton::clicked, this, &GatewayPage::registerViewRequested);
    infoGrid->addWidget(image5, row, 1);
    left->addWidget(infoBox);
    left->addStretch();

    // НАСТРОЙКИ ПОДКЛЮЧЕНИЯ TCP
    auto* tcpBox = new QGroupBox(QStringLiteral("НАСТРОЙКИ ПОДКЛЮЧЕНИЯ TCP"), this);
    auto* tcp = new QGridLayout(tcpBox);
    tcp->setVerticalSpacing(2);
    tcp->setContentsMargins(8, 4, 8, 4);
    // Edit names count down. For example, on the IP row, ip_[0] is "eNewIP3" and ip_[3] is
    // "eNewIP0", laid out left to right in columns 1 to 4.
    const auto octetRow = [&](int r, const char* caption, const char* prefix, std::array<QLineEdit*, 4>& edits) {
        tcp->addWidget(new QLabel(u(caption), tcpBox), r, 0);
        for (int i = 0; i < 4; ++i) {
            edits[static_cast<std::size_t>(i)] =
                numberEdit(QStringLiteral("%1%2").arg(QString::fromLatin1(prefix)).arg(3 - i), FieldKind::Octet, QString());
            tcp->addWidget(edits[static_cast<std::size_t>(i)], r, 1 + i);
        }
    };
    octetRow(0, "Новый IP-адрес:", "eNewIP", ip_);
    octetRow(1, "Маска подсети:", "eMask", mask_);
    octetRow(2, "Основной шлюз:", "eMainGW", gw_);
    tcp->addWidget(new QLabel(QStringLiteral("Порт DALIZX2:"), tcpBox), 3, 0);
    eGWPort_ = numberEdit(QStringLiteral("eGWPort"), FieldKind::Port, QString());
    // The port and ID fields span two columns under the octet edits.
    tcp->addWidget(eGWPort_, 3, 1, 1, 2);
    tcp->addWidget(new QLabel(QStringLiteral("Порт Монитора DALI:"), tcpBox), 4, 0);
    eMonPort_ = numberEdit(QStringLiteral("eMonPort"), FieldKind::Port, QString());
    tcp->addWidget(eMonPort_, 4, 1, 1, 2);
    tcp->addWidget(new QLabel(QStringLiteral("Slave ID шлюза:"), tcpBox), 5, 0);
    eSlaveID_ = numberEdit(QStringLiteral("eSlaveID"), FieldKind::UnitId, QString());
    tcp->addWidget(eSlaveID_, 5, 1, 1, 2);
    tcp->addWidget(new QLabel(QStringLiteral("Режим Монитора:"), tcpBox), 6, 0);
    rbMonMode1_ = new QRadioButton(QStringLiteral("Полный"), tcpBox);
    rbMonMode1_->setObjectName(QStringLiteral("rbMonMode1"));
    setHint(rbMonMode1_, QStringLiteral("Источник, адрес и название команды"));
    rbMonMode2_ = new QRadioButton(QStringLiteral("Простой"), tcpBox);
    rbMonMode2_->setObjectName(QStringLiteral("rbMonMode2"));
    setHint(rbMonMode2_, QStringLiteral("Только код команды"));
    tcp->addWidget(rbMonMode1_, 6, 1, 1, 2);
    tcp->addWidget(rbMonMode2_, 6, 3, 1, 2);
    // Ferrum port labels take rows 7 to 11. Row 12 is the gap and row 13 holds the buttons.
    for (int k = 0; k < 5; ++k) {
        tcp->addWidget(new QLabel(QStringLiteral("Порт #%1 Ferrum:").arg(k + 1), tcpBox), 7 + k, 0);
        ferrum_[static_cast<std::size_t>(k)] = valueLabel(QStringLiteral("lFMRPort%1").arg(k + 1), QStringLiteral("--"));
        tcp->addWidget(ferrum_[static_cast<std::size_t>(k)], 7 + k, 1, 1, 2);
    }
    // A null hint leaves the button with no hint.
    const auto button = [&](const char* text, const char* name, const char* hint) {
        auto* b = new FlatButton(u(text), this);
        b->setObjectName(QString::fromLatin1(name));
        if (hint)
            setHint(b, u(hint));
        b->setColours(colours::Maroon, colours::GrayText);
        b->setMinimumSize(80, 22);
        b->setMaximumHeight(22);
        return b;
    };
    auto* tcpSave = button("Сохранить", "bTCPSave", nullptr);
    auto* tcpReset = button("Сброс", "bTCPReset", "Сбросить настройки на заводские");
    auto* tcpRead = button("Считать", "bTCPRead", "Считать из шлюза текущие настройки TCP");
    tcp->setRowMinimumHeight(12, ButtonRowGap);
    tcp->addWidget(tcpSave, 13, 0);
    tcp->addWidget(tcpReset, 13, 1, 1, 2);
    tcp->addWidget(tcpRead, 13, 3, 1, 2);
    connect(tcpSave, &FlatButton::clicked, this, &GatewayPage::saveTcpSettings);
    connect(tcpReset, &FlatButton::clicked, this, &GatewayPage::resetTcpFields);
    connect(tcpRead, &FlatButton::clicked, this, [this] { readTcpSettings(); });
    right->addWidget(tcpBox);

    // НАСТРОЙКИ ПОДКЛЮЧЕНИЯ RTU
    auto* rtuBox = new QGroupBox(QStringLiteral("НАСТРОЙКИ ПОДКЛЮЧЕНИЯ RTU"), this);
    auto* rtu = new QGridLayout(rtuBox);
    rtu->setVerticalSpacing(2);
    rtu->setContentsMargins(8, 4, 8, 4);
    rtu->addWidget(new QLabel(QStringLiteral("Адрес на шине:"), rtuBox), 0, 0);
    eRTUAddr_ = numberEdit(QStringLiteral("eRTUAddr"), FieldKind::UnitId, QString());
    rtu->addWidget(eRTUAddr_, 0, 1);
    const auto combo = [&](int r, const char* caption, const char* name, const QStringList& items) {
        const int col = r >= 2 ? 2 : 0;
        const int line = r >= 2 ? r - 2 : r;
        rtu->addWidget(new QLabel(u(caption), rtuBox), line, col);
        auto* c = new QComboBox(rtuBox);
        c->setObjectName(QString::fromLatin1(name));
        c->addItems(items);
        c->setFixedHeight(20);
        rtu->addWidget(c, line, col + 1);
        // Only a choice made by the user turns the combo pink. setCurrentIndex from fillRtu
        // doesn't.
        connect(c, &QComboBox::activated, this, [this, c] { setFieldColour(c, colours::EditedPink); });
        setFieldColour(c, colours::White);
        return c;
    };
    QStringList rates;
    // The position of a rate in BaudRates is its combo index, which fillRtu and rtuFromFields
    // exchange as baudIndex.
    for (const int rate : gateway::BaudRates)
        rates << QString::number(rate);
    cbRTUBaudRate_ = combo(1, "Скорость:", "cbRTUBaudRate", rates);
    cbRTUParity_ = combo(2, "Биты паритета:", "cbRTUParity", {QStringLiteral("Нет"), QStringLiteral("Четн."), QStringLiteral("Нечетн.")});
    cbRTUStopBits_ = combo(3, "Стоп-биты:", "cbRTUStopBits", {QStringLiteral("1"), QStringLiteral("2")});
    rtu->addWidget(new QLabel(QStringLiteral("Задержка ответа:"), rtuBox), 2, 0);
    eRTUDelay_ = numberEdit(QStringLiteral("eRTUDelay"), FieldKind::Delay, QString());
    // numberEdit styled the field while it was still editable, so the colour is set again now that
    // it is read-only.
    eRTUDelay_->setReadOnly(true);
    setFieldColour(eRTUDelay_, colours::White); // with the read-only look
    rtu->addWidget(eRTUDelay_, 2, 1);
    auto* rtuSave = button("Сохранить", "bRTUSave", nullptr);
    auto* rtuReset = button("Сброс", "bRTUReset", nullptr);
    auto* rtuRead = button("Считать", "bRTURead", "Считать из шлюза текущие настройки RTU");
    rtu->setRowMinimumHeight(3, ButtonRowGap);
    rtu->addWidget(rtuSave, 4, 0);
    rtu->addWidget(rtuReset, 4, 1, 1, 2);
    rtu->addWidget(rtuRead, 4, 3);
    connect(rtuSave, &FlatButton::clicked, this, &GatewayPage::saveRtuSettings);
    connect(rtuReset, &FlatButton::clicked, this, &GatewayPage::resetRtuFields);
    connect(rtuRead, &FlatButton::clicked, this, [this] { readRtuSettings(); });
    right->addWidget(rtuBox);

    // ПРОЗРАЧНЫЙ РЕЖИМ DALI
    auto* dirBox = new QGroupBox(QStringLiteral("ПРОЗРАЧНЫЙ РЕЖИМ DALI"), this);
    auto* dir = new QGridLayout(dirBox);
    dir->setVerticalSpacing(2);
    dir->setContentsMargins(8, 4, 8, 4);
    dir->addWidget(new QLabel(QStringLiteral("Команда:"), dirBox), 0, 0);
    // Digits only, with no range correction. The text is checked by transparentFrame when it is
    // sent.
    eDirDALICmd_ = new QLineEdit(QStringLiteral("65285"), dirBox);
    eDirDALICmd_->setObjectName(QStringLiteral("eDirDALICmd"));
    setHint(eDirDALICmd_, QStringLiteral("Команда DALI в десятичном представлении (см. Менеджер команд)"));
    eDirDALICmd_->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), eDirDALICmd_));
    dir->addWidget(eDirDALICmd_, 0, 1);
    auto* direct = button("Ok", "bDirect", nullptr);
    dir->addWidget(direct, 0, 2, 1, 2);
    connect(direct, &FlatButton::clicked, this, &GatewayPage::sendTransparent);
    dir->addWidget(new QLabel(QStringLiteral("Статус:"), dirBox), 1, 0);
    lDALIDirStatus_ = valueLabel(QStringLiteral("lDALIDirStatus"), u(gateway::texts::NoData));
    dir->addWidget(lDALIDirStatus_, 1, 1);
    dir->addWidget(new QLabel(QStringLiteral("Ответ:"), dirBox), 1, 2);
    lDALIDirReply_ = valueLabel(QStringLiteral("lDALIDirReply"), u(gateway::texts::NoData));
    dir->addWidget(lDALIDirReply_, 1, 3);
    auto* manager = button("Менеджер команд", "bDALIManLaunch", nullptr);
    dir->addWidget(manager, 2, 0, 1, 4);
    connect(manager, &FlatButton::clicked, this, &GatewayPage::commandManagerRequested);
    right->addWidget(dirBox);
    right->addStretch();

    // Page defaults, all shown in white as not yet edited.
    fillTcp(gateway::TcpSettings::pageDefaults());
    fillRtu(gateway::RtuSettings::pageDefaults());
    setTcpFieldsColour(colours::White);
    setRtuFieldsColour(colours::White);
}

void GatewayPage::setFieldColour(QWidget* field, WinColour colour)
{
    // The last colour of each field is kept in colours_. The style also depends on whether the
    // field is a read-only line edit at the time of the call.
    colours_[field] = colour;
    const auto* edit = qobject_cast<const QLineEdit*>(field);
    field->setStyleSheet(fieldStyle(colour, edit && edit->isReadOnly()));
}

void GatewayPage::setTcpFieldsColour(WinColour colour)
{
    // All twelve octet edits, then the two ports and the slave ID.
    for (auto* group : {&ip_, &mask_, &gw_})
        for (QLineEdit* e : *group)
            setFieldColour(e, colour);
    for (QWidget* w : {static_cast<QWidget*>(eGWPort_), static_cast<QWidget*>(eMonPort_), static_cast<QWidget*>(eSlaveID_)})
        setFieldColour(w, colour);
}

void GatewayPage::setRtuFieldsColour(WinColour colour)
{
    for (QWidget* w : {static_cast<QWidget*>(eRTUAddr_), static_cast<QWidget*>(cbRTUBaudRate_),
                       static_cast<QWidget*>(cbRTUParity_), static_cast<QWidget*>(cbRTUStopBits_),
                       static_cast<QWidget*>(eRTUDelay_)})
        setFieldColour(w, colour);
}

void GatewayPage::fillTcp(const gateway::TcpSettings& s)
{
    for (std::size_t i = 0; i < 4; ++i) {
        // Index i of each settings array goes to the edit at index i, so s.ip[0] lands in the
        // field named "eNewIP3".
        ip_[i]->setText(QString::number(s.ip[i]));
        mask_[i]->setText(QString::number(s.mask[i]));
        gw_[i]->setText(QString::number(s.defaultGateway[i]));
    }
    eGWPort_->setText(QString::number(s.port));
    eMonPort_->setText(QString::number(s.monitorPort));
    eSlaveID_->setText(QString::number(s.unitId));
    (s.monitorModeSimple ? rbMonMode2_ : rbMonMode1_)->setChecked(true);
}

void GatewayPage::fillRtu(const gateway::RtuSettings& s)
{
    eRTUAddr_->setText(QString::number(s.address));
    // The settings carry combo indexes, not values.
    cbRTUBaudRate_->setCurrentIndex(s.baudIndex);
    cbRTUParity_->setCurrentIndex(s.parityIndex);
    cbRTUStopBits_->setCurrentIndex(s.stopBitsIndex);
    eRTUDelay_->setText(QString::number(s.delay));
}

void GatewayPage::runOperation(procedure::Procedure procedure, Then then)
{
    // A procedure does nothing until it is begun: a queued one reads the image and the relays'
    // states when its turn comes.
    operations_.push_back({std::move(procedure), std::move(then)});
    // Operations run first in, first out. A new one starts at once only when nothing is running,
    // and otherwise waits its turn.
    if (!adminRun_.active())
        startNextOperation();
}

void GatewayPage::startNextOperation()
{
    if (operations_.empty())
        return;
    // The continuation is stored before begin, so operationEnded finds the one that belongs to
    // this run.
    Operation next = std::move(operations_.front());
    operations_.pop_front();
    adminThen_ = std::move(next.then);
    adminRun_.begin(std::move(next.procedure));
    adminRun_.runInBackground();
}

void GatewayPage::operationEnded()
{
    // Taken first: the continuation may ask for the next operation.
    const Then then = std::move(adminThen_);
    adminThen_ = {};
    // Every continuation gets adminResult_, the flag that the admin procedures were given by
    // reference.
    if (then)
        then(adminResult_);
    // If the continuation queued an operation and it has already started, this check skips a
    // second start.
    if (!adminRun_.active())
        startNextOperation();
}

void GatewayPage::waitForOperations()
{
    // Runs everything to the end in the calling thread. Continuations may queue more operations,
    // so the loop checks again until nothing runs or waits.
    while (adminRun_.active() || !operations_.empty()) {
        if (!adminRun_.active())
            startNextOperation();
        adminRun_.runToEnd();
    }
}

void GatewayPage::refreshGatewayInfo(Then then)
{
    runOperation(admin_.refresh(adminResult_), [this, then = std::move(then)](bool valid) {
        // The labels change only when the refresh is valid. The caller's continuation runs either
        // way.
        if (valid)
            showInfo();
        if (then)
            then(valid);
    });
}

void GatewayPage::showInfo()
{
    const GatewayInfo info = admin_.info();
    if (!info.valid())
        return; // an image that never was read leaves every label as it was
    // Closed relays are shown in maroon, open ones in MedGray.
    const bool closed[2] = {info.relay1Closed, info.relay2Closed};
    for (int i = 0; i < 2; ++i) {
        relays_[i]->setText(GatewayInfo::relayText(closed[i]));
        relays_[i]->setColours(closed[i] ? colours::Maroon : MedGray, colours::GrayText);
    }
    lSWver_->setText(info.firmwareText());
    lHWver_->setText(info.boardText());
    lMAC_->setText(info.macText());
    lIPcur_->setText(GatewayInfo::octetsText(info.ip));
    lMaskCur_->setText(GatewayInfo::octetsText(info.mask));
    lMainGWCur_->setText(GatewayInfo::octetsText(info.defaultGateway));
    lGWPort_->setText(QString::number(info.tcpPort));
    lSlaveIDTCP_->setText(QString::number(info.tcpUnitId));
    lSlaveIDRTU_->setText(QString::number(info.rtuAddress));
    lBaudrate_->setText(info.baudText());
    // A parity the info can't name leaves the label as it was.
    if (const auto parity = info.parityText())
        lParity_->setText(*parity);
    lStopBits_->setText(info.stopBitsText());
    lDelay_->setText(QString::number(info.rtuDelay));
    lMonMode_->setText(info.monitorModeText());
    lGWMonPort_->setText(QString::number(info.monitorPort));
    const auto ports = info.ferrumPortTexts();
    for (std::size_t k = 0; k < 5; ++k)
        ferrum_[k]->setText(ports[k]);
}

void GatewayPage::readTcpSettings(Then then)
{
    // A failed refresh leaves the fields as they were: values that were never read from the
    // gateway must not look as if they were (a save would write them).
    refreshGatewayInfo([this, then = std::move(then)](bool valid) {
        // Green marks freshly read values, and the single-shot timer calls resetTcpColour a second
        // later.
        if (valid) {
            fillTcp(gateway::TcpSettings::fromInfo(admin_.info()));
            setTcpFieldsColour(colours::MoneyGreen);
            tResetColorGW_.start();
        }
        if (then)
            then(valid);
    });
}

void GatewayPage::readRtuSettings(Then then)
{
    refreshGatewayInfo([this, then = std::move(then)](bool valid) {
        if (valid) {
            // The baud and parity indexes in the combos now are handed to fromInfo along with the
            // info. Stop bits, address and delay are left at the struct's own defaults.
            gateway::RtuSettings current;
            current.baudIndex = cbRTUBaudRate_->currentIndex();
            current.parityIndex = cbRTUParity_->currentIndex();
            fillRtu(gateway::RtuSettings::fromInfo(admin_.info(), current));
            setRtuFieldsColour(colours::MoneyGreen);
            tResetColorRTU_.start();
        }
        if (then)
            then(valid);
    });
}

std::optional<gateway::TcpSettings> GatewayPage::tcpFromFields()
{
    gateway::TcpSettings s;
    bool ok = true;
    // A failed field sets ok to false, but parsing goes on, and the field gets 0. One bad field,
    // for example an empty port, makes the whole result nullopt.
    const auto take = [&](QLineEdit* e, FieldKind kind, int& out) {
        const auto v = gateway::fieldValue(kind, e->text());
        ok = ok && v.has_value();
        out = v.value_or(0);
    };
    for (std::size_t i = 0; i < 4; ++i) {
        take(ip_[i], FieldKind::Octet, s.ip[i]);
        take(mask_[i], FieldKind::Octet, s.mask[i]);
        take(gw_[i], FieldKind::Octet, s.defaultGateway[i]);
    }
    take(eGWPort_, FieldKind::Port, s.port);
    take(eMonPort_, FieldKind::Port, s.monitorPort);
    take(eSlaveID_, FieldKind::UnitId, s.unitId);
    s.monitorModeSimple = rbMonMode2_->isChecked();
    if (!ok)
        return std::nullopt;
    return s;
}

std::optional<gateway::RtuSettings> GatewayPage::rtuFromFields()
{
    gateway::RtuSettings s;
    const auto address = gateway::fieldValue(FieldKind::UnitId, eRTUAddr_->text());
    const auto delay = gateway::fieldValue(FieldKind::Delay, eRTUDelay_->text());
    if (!address || !delay)
        return std::nullopt;
    s.address = *address;
    s.delay = *delay;
    s.baudIndex = cbRTUBaudRate_->currentIndex();
    s.parityIndex = cbRTUParity_->currentIndex();
    s.stopBitsIndex = cbRTUStopBits_->currentIndex();
    // A combo with no choice (index -1) also rejects the settings.
    if (s.baudIndex < 0 || s.parityIndex < 0 || s.stopBitsIndex < 0)
        return std::nullopt;
    return s;
}

template <typename Settings>
void GatewayPage::saveSettings(const std::optional<Settings>& settings, const QString& warning, const QString& caption,
                               procedure::Procedure (gateway::GatewayAdmin::*save)(Settings, bool&),
                               void (GatewayPage::*setColour)(WinColour))
{
    // Settings that don't parse only show the warning. Nothing is queued or written.
    if (!settings) {
        prompts_.message(warning, caption, PromptIcon::Warning);
        return;
    }
    // The member pointers pick saveTcp or saveRtu and the matching colour setter. Whatever the
    // result, the fields turn white, the labels refresh (showInfo skips an invalid image), and the
    // reset-button flash is asked for.
    runOperation((admin_.*save)(*settings, adminResult_), [this, setColour](bool) {
        (this->*setColour)(colours::White);
        showInfo();
        emit resetButtonFlashRequested();
    });
}

void GatewayPage::saveTcpSettings()
{
    saveSettings(tcpFromFields(), QStringLiteral("Заполните все поля настроек TCP числами"),
                 u(gateway::texts::TcpCaption), &gateway::GatewayAdmin::saveTcp,
                 &GatewayPage::setTcpFieldsColour);
}

void GatewayPage::saveRtuSettings()
{
    saveSettings(rtuFromFields(), QStringLiteral("Заполните все поля настроек RTU числами"),
                 u(gateway::texts::RtuCaption), &gateway::GatewayAdmin::saveRtu,
                 &GatewayPage::setRtuFieldsColour);
}

void GatewayPage::resetTcpFields()
{
    // Factory values are only shown, in pink as edited. The gateway keeps its settings until they
    // are saved. The info labels are refreshed from the gateway.
    fillTcp(gateway::TcpSettings::factory());
    setTcpFieldsColour(colours::EditedPink);
    refreshGatewayInfo();
}

void GatewayPage::resetRtuFields()
{
    fillRtu(gateway::RtuSettings::factory());
    setRtuFieldsColour(colours::EditedPink);
    refreshGatewayInfo();
}

void GatewayPage::toggleRelay(int relay)
{
    // Queued like any other operation. The continuation updates the relay buttons from the image
    // read afterwards.
    runOperation(admin_.toggle(relay, adminResult_), [this](bool) { showInfo(); });
}

void GatewayPage::rebootGateway()
{
    // The reboot is not queued. dropConnection_ is handed to the admin, and the flash is asked for
    // only when the reboot call returns true.
    if (admin_.rebootGateway(dropConnection_))
        emit resetButtonFlashRequested();
}

void GatewayPage::watchBusFault()
{
    // The look runs on the driver's worker thread, so a slow link never holds up the window; it
    // is skipped while another job has the bus or the previous look has not ended.
    const ConnectionMode mode = main_.registers().mode();
    // Also skipped when there is no connection or in editor mode.
    if (watchRun_.active() || main_.IsBusy() || mode == ConnectionMode::None || mode == ConnectionMode::Editor)
        return;
    watchRun_.begin(admin_.busFaultLook(main_.flags()));
    watchRun_.runInBackground();
}

void GatewayPage::sendTransparent()
{
    // A transparent command still in flight makes a new one do nothing.
    if (transparentRun_.busy())
        return;
    // Text that transparentFrame can't turn into a frame sends nothing.
    const auto frame = admin_.transparentFrame(eDirDALICmd_->text());
    if (!frame)
        return;
    // Refused while another job holds the bus.
    transparentRun_.post(
        0, [this, value = *frame] { return gateway::transparentExchange(value, transparent_); },
        [this] {
            // The answer and status come from transparent_, which the exchange above fills.
            lDALIDirReply_->setText(transparent_.answerText());
            lDALIDirStatus_->setText(transparent_.statusText());
        });
}

} // namespace brisa

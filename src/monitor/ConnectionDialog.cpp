/*
 * Builds the dialog for choosing and opening a monitor connection over TCP or USB, and keeps its
 * buttons and status panels in step with the session's state. Stored settings flow into the fields
 * through fillFromSettings, and the auto-connect boxes write back at once. The connect buttons
 * hand the typed address or chosen port to the session, whose stateChanged, connected and
 * portsChanged signals update the dialog. After a connect, the close timer shuts the dialog; at
 * start, prepareAtStart may arm the auto-connect timer, whose handler presses the matching button
 * as if it were clicked.
 */
#include "monitor/ConnectionDialog.h"

#include "core/monitor/MonitorRules.h"
#include "core/monitor/MonitorSession.h"
#include "core/platform/Prompts.h"
#include "widgets/FlatButton.h"
#include "widgets/WaitCursor.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include <algorithm>
#include <tuple>

namespace brisa::monitor {
namespace {

// Shared texts for the buttons and status panels; refreshState and showAttempt switch between
// them.
const QString Connect = QStringLiteral("Подключиться");
const QString Disconnect = QStringLiteral("Отключиться");
const QString Connected = QStringLiteral("Подключен");
const QString Disconnected = QStringLiteral("Отключен");
const QString Connecting = QStringLiteral("Подключение...");
constexpr WinColour AttemptColour = 0x80FFFF; // a light yellow: neither off nor on

// Every connect button starts with the connect text; refreshState changes it later to match the
// state.
FlatButton* connectButton(const QString& name, QWidget* parent)
{
    auto* button = new FlatButton(Connect, parent);
    button->setObjectName(name);
    button->setColours(colours::Maroon, colours::Gray);
    button->setTextColour(colours::White);
    button->setFixedHeight(26);
    button->setAlignment(Qt::AlignCenter);
    return button;
}

// Panels start as disconnected in silver until refreshState reads the session.
ColourPanel* statusPanel(const QString& name, QWidget* parent)
{
    auto* panel = new ColourPanel(Disconnected, parent);
    panel->setObjectName(name);
    panel->setColour(colours::Silver);
    panel->setFixedHeight(22);
    panel->setAlignment(Qt::AlignCenter);
    return panel;
}

// The lower rows of a connection group from `row` on: the auto-connect box (a click is saved at
// once), the connect button (a click calls `onClick` of the dialog) and the status panel.
// `kind` ("TCP" or "USB") names the widgets.
std::tuple<QCheckBox*, FlatButton*, ColourPanel*> addConnectRows(QGroupBox* group, QGridLayout* grid, int row,
                                                                 const QString& kind, MonitorSession& session,
                                                                 std::int32_t MonitorSettings::*autoConnectFlag,
                                                                 ConnectionDialog* dialog,
                                                                 void (ConnectionDialog::*onClick)())
{
    auto* box = new QCheckBox(QStringLiteral("Подключаться при запуске"), group);
    box->setObjectName(QStringLiteral("cb%1AutoConnect").arg(kind));
    // The lambda holds the session by reference and the member pointer by value, so it writes
    // whichever flag the caller chose (tcpAutoConnect or usbAutoConnect) into the live settings
    // and saves them. The session must therefore outlive the group.
    QObject::connect(box, &QCheckBox::clicked, group, [&session, autoConnectFlag](bool checked) {
        session.settings().*autoConnectFlag = checked ? 1 : 0;
        session.saveSettings();
    });
    grid->addWidget(box, row, 0, 1, 2);
    FlatButton* button = connectButton(QStringLiteral("b%1Con").arg(kind), group);
    // The click calls the dialog's member handler passed in, which lets the TCP and USB groups
    // share this helper.
    QObject::connect(button, &FlatButton::clicked, dialog, onClick);
    // The three widgets take rows row, row + 1 and row + 2, each spanning both columns: the TCP
    // group passes 2 (after address and port) and the USB group passes 1 (after the COM port).
    grid->addWidget(button, row + 1, 0, 1, 2);
    ColourPanel* status = statusPanel(QStringLiteral("p%1ConStatus").arg(kind), group);
    grid->addWidget(status, row + 2, 0, 1, 2);
    return {box, button, status};
}

} // namespace

// The listPorts function is kept and called by listPorts() each time the port list is rebuilt; an
// empty function gives an empty list.
ConnectionDialog::ConnectionDialog(MonitorSession& session, Prompts& prompts, std::function<QStringList()> listPorts,
                                   QWidget* parent)
    : Dialog(parent, Qt::Tool), session_(session), prompts_(prompts), listPortNames_(std::move(listPorts))
{
    setObjectName(QStringLiteral("TForm2"));
    setWindowTitle(QStringLiteral("Подключение к монитору"));
    setFixedSize(250, 265);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(5, 5, 5, 5);
    auto* typeRow = new QHBoxLayout;
    typeRow->addWidget(new QLabel(QStringLiteral("Соединение:"), this));
    connType_ = new QComboBox(this);
    connType_->setObjectName(QStringLiteral("cbConnType"));
    connType_->addItems({QStringLiteral("ZX3: Modbus-TCP"), QStringLiteral("DALI-USB")});
    typeRow->addWidget(connType_, 1);
    layout->addLayout(typeRow);

    // TCP group.
    tcpGroup_ = new QGroupBox(QStringLiteral("Подключение к шлюзу по TCP"), this);
    tcpGroup_->setObjectName(QStringLiteral("gbTCPCon"));
    auto* tcp = new QGridLayout(tcpGroup_);
    tcp->addWidget(new QLabel(QStringLiteral("IP-адрес:"), tcpGroup_), 0, 0);
    // Four narrow fields and three tight dots: the whole address fits inside the group.
    auto* ipRow = new QHBoxLayout;
    ipRow->setSpacing(1);
    // One validator serves the four octet fields and the port field. It accepts only digits,
    // including an empty text, so range checks are left to checkOctet and checkPort.
    auto* digits = new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), this);
    const char* octetNames[4] = {"eIP0", "eIP1", "eIP2", "eIP3"};
    // The loop counts down, so eIP3 goes into the row first and eIP0 last, while octets_[i] keeps
    // index i for the field named eIPi. fillFromSettings and tcpButtonClicked read octets_ by that
    // same index.
    for (int i = 3; i >= 0; --i) {
        auto* field = new QLineEdit(tcpGroup_);
        field->setObjectName(QString::fromLatin1(octetNames[i]));
        field->setValidator(digits);
        field->setMaxLength(5);
        field->setFixedWidth(32);
        field->setAlignment(Qt::AlignCenter);
        octets_[i] = field;
        ipRow->addWidget(field);
        // Dots go only between fields, after eIP3, eIP2 and eIP1, giving three.
        if (i > 0) {
            auto* dot = new QLabel(QStringLiteral("."), tcpGroup_);
            dot->setFixedWidth(5);
            dot->setAlignment(Qt::AlignCenter);
            ipRow->addWidget(dot);
        }
        // Every text change runs the check, including the ones fillFromSettings makes. A
        // correction sets the text again, which runs the check once more on the replacement.
        connect(field, &QLineEdit::textChanged, this, [this, field] { checkOctet(field); });
    }
    ipRow->addStretch();
    tcp->addLayout(ipRow, 0, 1);
    tcp->addWidget(new QLabel(QStringLiteral("Порт:"), tcpGroup_), 1, 0);
    port_ = new QLineEdit(tcpGroup_);
    port_->setObjectName(QStringLiteral("ePort"));
    port_->setValidator(digits);
    port_->setMaxLength(7);
    port_->setFixedWidth(60);
    connect(port_, &QLineEdit::textChanged, this, &ConnectionDialog::checkPort);
    tcp->addWidget(port_, 1, 1, Qt::AlignLeft);
    // std::tie unpacks the returned box, button and panel into the TCP members; the TCP rows start
    // at 2.
    std::tie(tcpAuto_, tcpButton_, tcpStatus_) = addConnectRows(
        tcpGroup_, tcp, 2, QStringLiteral("TCP"), session_, &MonitorSettings::tcpAutoConnect, this,
        &ConnectionDialog::tcpButtonClicked);
    layout->addWidget(tcpGroup_);

    // USB group, at the same spot (only one of the two is shown).
    usbGroup_ = new QGroupBox(QStringLiteral("Подключение к программатору по USB"), this);
    usbGroup_->setObjectName(QStringLiteral("gbUSBCon"));
    auto* usb = new QGridLayout(usbGroup_);
    usb->addWidget(new QLabel(QStringLiteral("COM-порт:"), usbGroup_), 0, 0);
    comPorts_ = new QComboBox(usbGroup_);
    comPorts_->setObjectName(QStringLiteral("cbCOMNumUSB"));
    // Editable: a virtual port that the system does not list (a pseudo-terminal) can be typed.
    comPorts_->setEditable(true);
    // Typed text stays as edit text and is not added to the list, so item indices keep matching
    // the system's port list and the stored comIndex.
    comPorts_->setInsertPolicy(QComboBox::NoInsert);
    // Typing or picking a port changes the current text, so the USB button's visibility is checked
    // again on each change.
    connect(comPorts_, &QComboBox::currentTextChanged, this, &ConnectionDialog::updateUsbButton);
    usb->addWidget(comPorts_, 0, 1);
    std::tie(usbAuto_, usbButton_, usbStatus_) = addConnectRows(
        usbGroup_, usb, 1, QStringLiteral("USB"), session_, &MonitorSettings::usbAutoConnect, this,
        &ConnectionDialog::usbButtonClicked);
    layout->addWidget(usbGroup_);
    layout->addStretch();

    // The group titles are long for the 250-pixel dialog: a point smaller than their contents.
    QFont normalFont = font();
    normalFont.setPointSizeF(normalFont.pointSizeF());   // set explicitly, so it is not inherited
    QFont titleFont = font();
    // The title font is 1.5 points smaller but never below 6: 9 points becomes 7.5, and 7 gives
    // 5.5, which is raised to 6.
    titleFont.setPointSizeF(std::max(6.0, titleFont.pointSizeF() - 1.5));
    // A group's font passes down to its children, so each direct child gets the normal font back.
    // Every widget in these groups is created with the group as parent, so the direct children
    // cover all of them.
    for (QGroupBox* group : {tcpGroup_, usbGroup_}) {
        group->setFont(titleFont);
        for (QWidget* child : group->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            child->setFont(normalFont);
    }

    // Both timers are single-shot. The close timer is started by the session's connected signal,
    // and the auto-connect timer only by prepareAtStart.
    closeTimer_.setInterval(CloseDelayMs);
    closeTimer_.setSingleShot(true);
    connect(&closeTimer_, &QTimer::timeout, this, &ConnectionDialog::closeTimerFired);
    autoConnectTimer_.setInterval(AutoConnectDelayMs);
    autoConnectTimer_.setSingleShot(true);
    connect(&autoConnectTimer_, &QTimer::timeout, this, &ConnectionDialog::autoConnectTimerFired);

    // activated fires only on a user's choice, not on setCurrentIndex, so the setCurrentIndex
    // calls in showEvent and connectionTypeChanged do not call back into the handler.
    connect(connType_, &QComboBox::activated, this, &ConnectionDialog::connectionTypeChanged);
    connect(&session_, &MonitorSession::stateChanged, this, &ConnectionDialog::refreshState);
    // Any successful connect, by button or auto-connect, arms the close timer; refreshState stops
    // it if the state falls back to None before it fires.
    connect(&session_, &MonitorSession::connected, this, [this] { closeTimer_.start(); });
    connect(&session_, &MonitorSession::portsChanged, this, &ConnectionDialog::listPorts);

    // Order matters: the fields and groups must exist before fillFromSettings and showGroup touch
    // them, and refreshState runs last to set texts from the current state.
    fillFromSettings();
    showGroup(0);
    refreshState();
}

void ConnectionDialog::fillFromSettings()
{
    const MonitorSettings& s = session_.settings();
    for (int i = 0; i < 4; ++i)
        octets_[i]->setText(QString::number(s.octets[static_cast<size_t>(i)]));
    port_->setText(QString::number(s.port));
    tcpAuto_->setChecked(s.tcpAutoConnect != 0);
    usbAuto_->setChecked(s.usbAutoConnect != 0);
}

void ConnectionDialog::listPorts()
{
    // Without a port-listing function the list is simply empty.
    const QStringList names = listPortNames_ ? listPortNames_() : QStringList();
    // A hand-typed port has no list index (-1), so its text is kept aside before clear() and the
    // refill change the combo.
    const QString typed = comPorts_->currentIndex() < 0 ? comPorts_->currentText() : QString();
    comPorts_->clear();
    comPorts_->addItems(names);
    portsFound_ = !names.isEmpty();
    const int remembered = session_.settings().comIndex;
    // The remembered comIndex is used only when ports were found and it is in range: with 2 ports,
    // a stored 1 selects the second, while a stored 5 or -1 leaves nothing selected.
    comPorts_->setCurrentIndex(portsFound_ && remembered >= 0 && remembered < names.size() ? remembered : -1);
    if (comPorts_->currentIndex() < 0 && !typed.isEmpty())
        comPorts_->setEditText(typed);   // a port typed by hand (not listed by the system) stays
    updateUsbButton();
}

void ConnectionDialog::prepareAtStart()
{
    // The fields are filled before the timer is armed, so the auto-connect firing 200 ms later
    // uses the stored address and port. The port list is built before that timer can fire, so a
    // USB auto-connect finds the remembered entry.
    fillFromSettings();
    if (autoConnectDue(session_.settings()))
        autoConnectTimer_.start();
    listPorts();
}

void ConnectionDialog::showEvent(QShowEvent* event)
{
    fillFromSettings();
    listPorts();
    // The shown group follows the live state: USB only while connected over USB, otherwise TCP,
    // whatever was picked before.
    const int index = session_.state() == MonitorState::Usb ? 1 : 0;
    connType_->setCurrentIndex(index);
    showGroup(index);
    refreshState();
    Dialog::showEvent(event);
}

void ConnectionDialog::connectionTypeChanged(int index)
{
    // Also called directly by tests; setting the index keeps the combo in line with the shown
    // group then.
    connType_->setCurrentIndex(index);
    // Ports are listed again each time USB is chosen, so a device plugged in meanwhile shows up.
    if (index == 1)
        listPorts();
    showGroup(index);
}

void ConnectionDialog::showGroup(int index)
{
    tcpGroup_->setVisible(index == 0);
    usbGroup_->setVisible(index == 1);
    // Enter in any field of the shown group (the five TCP fields: the octets and the port)
    // presses the group's connect button.
    setDefaultButton(index == 1 ? usbButton_ : tcpButton_);
    // The USB button's visibility also depends on the state, so it is checked again with each
    // group switch.
    updateUsbButton();
}

void ConnectionDialog::updateUsbButton()
{
    // The connect button only when there is a port to connect to (one found, or one typed).
    usbButton_->setVisible(portsFound_ || !comPorts_->currentText().isEmpty() || session_.state() == MonitorState::Usb);
}

void ConnectionDialog::refreshState()
{
    const MonitorState state = session_.state();
    const bool tcp = state == MonitorState::Tcp;
    const bool usb = state == MonitorState::Usb;
    tcpButton_->setText(tcp ? Disconnect : Connect);
    tcpStatus_->setText(tcp ? Connected : Disconnected);
    tcpStatus_->setColour(tcp ? colours::Connected : colours::Silver);
    usbButton_->setText(usb ? Disconnect : Connect);
    usbStatus_->setText(usb ? Connected : Disconnected);
    usbStatus_->setColour(usb ? colours::Connected : colours::Silver);
    // Dropping to None before the close timer fires cancels it, so the dialog does not close after
    // the link is lost.
    if (state == MonitorState::None)
        closeTimer_.stop();
    updateUsbButton();
}

void ConnectionDialog::checkOctet(QLineEdit* field)
{
    // checkOctetField returns a correction only for an invalid text; its message is shown and its
    // replacement text is put in the field.
    if (const auto correction = checkOctetField(field->text())) {
        prompts_.message(correction->message);
        field->setText(correction->replacement);
    }
}

void ConnectionDialog::checkPort()
{
    if (const auto correction = checkPortField(port_->text())) {
        prompts_.message(correction->message);
        port_->setText(correction->replacement);
    }
}

void ConnectionDialog::showAttempt(ColourPanel* panel)
{
    // The attempt blocks the window until it succeeds or fails: say at once that it runs.
    panel->setText(Connecting);
    panel->setColour(AttemptColour);
    // repaint draws now instead of queuing an update, because the blocking connect call that
    // follows keeps the event loop from painting.
    panel->repaint();
}

void ConnectionDialog::tcpButtonClicked()
{
    // While TCP is the live state, the same button disconnects instead of connecting.
    if (session_.state() == MonitorState::Tcp) {
        session_.disconnectTcp();
        return;
    }
    std::array<int, 4> octets{};
    for (int i = 0; i < 4; ++i)
        octets[static_cast<size_t>(i)] = fieldNumber(octets_[i]->text());
    showAttempt(tcpStatus_);
    {
        // The wait cursor lives only for this block, so it is restored before refreshState shows
        // the result.
        WaitCursor wait;
        session_.connectTcp(octets, fieldNumber(port_->text()));
    }
    refreshState();
}

void ConnectionDialog::usbButtonClicked()
{
    if (session_.state() == MonitorState::Usb) {
        session_.disconnectUsb();
        return;
    }
    showAttempt(usbStatus_);
    {
        WaitCursor wait;
        // Both the current text and the list index go to the session, with the auto-connect box's
        // current value; the index is -1 for a port typed by hand.
        session_.connectUsb(comPorts_->currentText(), comPorts_->currentIndex(), usbAuto_->isChecked());
    }
    refreshState();
}

void ConnectionDialog::closeTimerFired()
{
    // Stopping also leaves the timer idle when tests call this directly.
    closeTimer_.stop();
    close();
}

void ConnectionDialog::autoConnectTimerFired()
{
    autoConnectTimer_.stop();
    // autoConnectAction picks which connect, if any, the settings ask for. The handler then acts
    // exactly like a click on that button, including its disconnect branch if that link is already
    // up.
    switch (autoConnectAction(session_.settings())) {
    case AutoConnect::Tcp: tcpButtonClicked(); break;
    case AutoConnect::Usb: usbButtonClicked(); break;
    case AutoConnect::None: break;
    }
}

} // namespace brisa::monitor

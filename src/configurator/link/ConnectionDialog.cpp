/*
 * Builds the connection window: a type list above four groups (Modbus-TCP, Modbus-RTU, DALI-USB,
 * profile editor) stacked in the same place, where only the chosen group and its status panel are
 * visible. Field values travel as ConnectionInputs: inputs() reads every field, setInputs writes
 * them back, and ConnectionManager loads stored values and does the connecting. Each group's
 * button runs the manager's toggle inside runPaused, which then redraws all four groups from
 * manager_.group. Port lists come from the manager through applyComListing. Off Windows the COM
 * boxes are editable, so a device path can be typed.
 */
#include "configurator/link/ConnectionDialog.h"

#include "widgets/FlatButton.h"
#include "widgets/Resources.h"
#include "widgets/WaitCursor.h"
#include "widgets/WinColours.h"

#include <QCheckBox>

#include <QComboBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QRegularExpressionValidator>

#include <algorithm>

namespace brisa {
namespace {

constexpr int ClientWidth = 256;
constexpr int ClientHeight = 389;
constexpr int GroupTop = 80;

// Index i here is item i of the type list and slot i of groups_ and panels_; groupIndex maps back,
// and any mode not listed falls to 0, TCP.
const ConnectionMode GroupModes[4] = {ConnectionMode::Tcp, ConnectionMode::Rtu, ConnectionMode::Usb,
                                      ConnectionMode::Editor};

int groupIndex(ConnectionMode mode)
{
    switch (mode) {
    case ConnectionMode::Rtu: return 1;
    case ConnectionMode::Usb: return 2;
    case ConnectionMode::Editor: return 3;
    default: return 0;
    }
}

QLabel* label(const QString& text, QWidget* parent, QRect geometry)
{
    auto* l = new QLabel(text, parent);
    l->setGeometry(geometry);
    return l;
}

QLineEdit* numberBox(const char* name, QWidget* parent, QRect geometry, int maxLength)
{
    auto* box = new QLineEdit(parent);
    box->setObjectName(QString::fromLatin1(name));
    box->setGeometry(geometry);
    box->setAlignment(Qt::AlignCenter);
    box->setMaxLength(maxLength);
    // Only digits can be typed, up to maxLength of them; the range of the number is checked
    // afterwards by checkField.
    box->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), box));
    return box;
}

QComboBox* comboBox(const char* name, QWidget* parent, QRect geometry, const QStringList& items = {})
{
    auto* combo = new QComboBox(parent);
    combo->setObjectName(QString::fromLatin1(name));
    combo->setGeometry(geometry);
    combo->addItems(items);
    return combo;
}

QCheckBox* checkBox(const char* name, const QString& text, QWidget* parent, QRect geometry)
{
    auto* box = new QCheckBox(text, parent);
    box->setObjectName(QString::fromLatin1(name));
    box->setGeometry(geometry);
    return box;
}

FlatButton* connectButton(const char* name, const QString& text, QWidget* parent)
{
    auto* b = new FlatButton(text, parent);
    b->setObjectName(QString::fromLatin1(name));
    // The connect button and the busy panel share this rectangle. The button is created after the
    // panel, so it lies on top, and the panel shows only where the button is hidden.
    b->setGeometry(10, 262, 236, 34);
    b->setColours(colours::Maroon, colours::GrayText);
    return b;
}

ColourPanel* busyPanel(const char* name, QWidget* parent)
{
    auto* p = new ColourPanel(QStringLiteral("COM-порты заняты"), parent);
    p->setObjectName(QString::fromLatin1(name));
    p->setGeometry(10, 262, 236, 34);
    p->setColour(colours::Silver);
    return p;
}

QLabel* picture(QWidget* parent, const char* name, const QString& resource)
{
    auto* l = new QLabel(parent);
    l->setObjectName(QString::fromLatin1(name));
    l->setGeometry(78, 28, 100, 100);
    l->setAlignment(Qt::AlignCenter);
    l->setPixmap(QPixmap(resource).scaled(96, 96, Qt::KeepAspectRatio,
                                                                             Qt::SmoothTransformation));
    return l;
}

// The box's number; an empty box reads as 0.
int number(const QLineEdit* box)
{
    // toInt also gives 0 for text it cannot parse.
    return box->text().toInt();
}

// The list index of a COM box: its selection, or the stored index when the user typed a path
// that is not in the list.
int comIndex(const QComboBox* combo, int fallback)
{
    // Used by inputs() with fallback 0, so a typed path that is not listed stores index 0 next to
    // the typed text.
    const int found = combo->findText(combo->currentText());
    return found >= 0 ? found : fallback;
}

} // namespace

ConnectionDialog::ConnectionDialog(ConnectionManager& manager, Prompts& prompts, QWidget* parent)
    : Dialog(parent, Qt::Tool | Qt::MSWindowsFixedSizeDialogHint), manager_(manager), prompts_(prompts)
{
    ensureResources();
    setObjectName(QStringLiteral("Form3"));
    setWindowTitle(QStringLiteral("Подключение "));
    setFixedSize(ClientWidth, ClientHeight);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, toQColor(colours::Light3D));
    setPalette(pal);
    build();
    // A single-shot hide after 500 ms; openFor stops it, so reopening the window cancels a pending
    // hide.
    close_.setSingleShot(true);
    close_.setInterval(500);
    connect(&close_, &QTimer::timeout, this, &QDialog::hide);
    type_->setCurrentIndex(0);
    showGroup(0);
    refreshGroups();
}

void ConnectionDialog::build()
{
    label(QStringLiteral("Соединение:"), this, QRect(4, 10, 82, 24));
    type_ = comboBox("cbConnType", this, QRect(87, 10, 165, 24),
                     {QStringLiteral("Vantor-GW") + QStringLiteral(": Modbus-TCP"),
                      QStringLiteral("Vantor-GW") + QStringLiteral(": Modbus-RTU"), QStringLiteral("DALI-USB"),
                      QStringLiteral("Редактор профилей")});
    // The type list uses a font one point smaller than the default.
    QFont small = type_->font();
    small.setPointSizeF(small.pointSizeF() - 1);
    type_->setFont(small);
    // Enter in the type list is handled in eventFilter.
    type_->installEventFilter(this);
    // activated fires only on the user's choice, so setting the index in code neither switches the
    // group here nor lists the ports again.
    connect(type_, &QComboBox::activated, this, [this](int index) {
        showGroup(index);
        manager_.listComPorts();
    });

    const char* panelNames[4] = {"pTCPConStatus", "pRTUConStatus", "pUSBConStatus", "pEditorConStatus"};
    for (int i = 0; i < 4; ++i) {
        panels_[i] = new ColourPanel(QStringLiteral("Отключен"), this);
        panels_[i]->setObjectName(QString::fromLatin1(panelNames[i]));
        panels_[i]->setGeometry(8, 44, 240, 28);
        panels_[i]->setColour(colours::Silver);
    }

    auto group = [this](const char* name, const QString& title) {
        auto* g = new QGroupBox(title, this);
        g->setObjectName(QString::fromLatin1(name));
        g->setGeometry(0, GroupTop, ClientWidth, ClientHeight - GroupTop);
        return g;
    };

    // Modbus-TCP.
    QGroupBox* tcp = groups_[0] = group("gbTCP", QStringLiteral("Подключение к шлюзу по TCP:"));
    label(QStringLiteral("IP-адрес:"), tcp, QRect(10, 32, 70, 24));
    const char* ipNames[4] = {"eIP3", "eIP2", "eIP1", "eIP0"};
    for (int i = 0; i < 4; ++i) {
        // Octet boxes sit 41 px apart from x = 82; ip_[0] is the leftmost box.
        ip_[i] = numberBox(ipNames[i], tcp, QRect(82 + i * 41, 32, 37, 24), 3);
        connect(ip_[i], &QLineEdit::textChanged, this, [this, i] { checkField(ip_[i], checkOctetField); });
    }
    label(QStringLiteral("Порт:"), tcp, QRect(10, 66, 70, 24));
    port_ = numberBox("EPort_gw", tcp, QRect(82, 66, 78, 24), 5);
    connect(port_, &QLineEdit::textChanged, this, [this] { checkField(port_, checkPortField); });
    label(QStringLiteral("Slave ID:"), tcp, QRect(10, 100, 70, 24));
    unitId_ = numberBox("eSlaveID", tcp, QRect(82, 100, 78, 24), 2);
    connect(unitId_, &QLineEdit::textChanged, this, [this] { checkField(unitId_, checkUnitIdField); });
    // These boxes go through eventFilter: Enter connects TCP, and a mouse press tells the manager
    // the address is being edited.
    for (QLineEdit* box : {ip_[0], ip_[1], ip_[2], ip_[3], port_, unitId_})
        box->installEventFilter(this);
    tcpAuto_ = checkBox("cbTCPAutoConnect", QStringLiteral("Подключаться при запуске"), tcp, QRect(10, 138, 236, 24));
    connect(tcpAuto_, &QCheckBox::clicked, this, [this](bool on) { manager_.setAutoConnect(ConnectionMode::Tcp, on); });
    tcpButton_ = connectButton("bGWConn", QStringLiteral("Подключиться"), tcp);
    connect(tcpButton_, &FlatButton::clicked, this, &ConnectionDialog::clickTcp);

    // Modbus-RTU.
    QGroupBox* rtu = groups_[1] = group("gbRTU", QStringLiteral("Подключение к шлюзу по RTU"));
    // Each RTU row is this rectangle moved down, 32 px per row.
    const QRect field(124, 0, 122, 24);
    label(QStringLiteral("COM-порт:"), rtu, QRect(10, 32, 112, 24));
    rtuCom_ = comboBox("cbCOMNum", rtu, field.translated(0, 32));
    label(QStringLiteral("Адрес на шине:"), rtu, QRect(10, 64, 112, 24));
    rtuAddress_ = numberBox("eRTUAddr", rtu, field.translated(0, 64), 3);
    label(QStringLiteral("Скорость:"), rtu, QRect(10, 96, 112, 24));
    QStringList rates;
    for (int rate : baudRates())
        rates << QString::number(rate);
    baud_ = comboBox("cbRTUBaudRate", rtu, field.translated(0, 96), rates);
    label(QStringLiteral("Биты паритета:"), rtu, QRect(10, 128, 112, 24));
    parity_ = comboBox("cbRTUParity", rtu, field.translated(0, 128),
                       {QStringLiteral("Нет"), QStringLiteral("Четн."), QStringLiteral("Нечетн.")});
    label(QStringLiteral("Стоп-биты:"), rtu, QRect(10, 160, 112, 24));
    stopBits_ = comboBox("cbRTUStopBits", rtu, field.translated(0, 160), {QStringLiteral("1"), QStringLiteral("2")});
    rtuAuto_ = checkBox("cbRTUAutoConnect", QStringLiteral("Подключаться при запуске"), rtu, QRect(10, 196, 236, 24));
    connect(rtuAuto_, &QCheckBox::clicked, this, [this](bool on) { manager_.setAutoConnect(ConnectionMode::Rtu, on); });
    busyPanel("pRTUPortsBusy", rtu);
    rtuButton_ = connectButton("bRTUConn", QStringLiteral("Подключиться"), rtu);
    connect(rtuButton_, &FlatButton::clicked, this, &ConnectionDialog::clickRtu);
    // These defaults hold only until setInputs applies ConnectionInputs{} at the end of build.
    baud_->setCurrentIndex(6);
    rtuAddress_->setText(QStringLiteral("21"));

    // DALI-USB.
    QGroupBox* usb = groups_[2] = group("gbUSB", QStringLiteral("Подключение к программатору по USB"));
    picture(usb, "imgUSB", QStringLiteral(":/images/usb_programmer.png"));
    label(QStringLiteral("COM-порт:"), usb, QRect(10, 146, 112, 24));
    usbCom_ = comboBox("cbCOMNumUSB", usb, field.translated(0, 146));
    usbAuto_ = checkBox("cbUSBAutoConnect", QStringLiteral("Подключаться при запуске"), usb, QRect(10, 196, 236, 24));
    connect(usbAuto_, &QCheckBox::clicked, this, [this](bool on) { manager_.setAutoConnect(ConnectionMode::Usb, on); });
    busyPanel("pUSBPortsBusy", usb);
    usbButton_ = connectButton("bUSBConn", QStringLiteral("Подключиться"), usb);
    connect(usbButton_, &FlatButton::clicked, this, &ConnectionDialog::clickUsb);

#ifndef Q_OS_WIN
    // Besides the listed ports, a device path may be typed (a pseudo-terminal, a USB adapter).
    for (QComboBox* combo : {rtuCom_, usbCom_}) {
        combo->setEditable(true);
        // NoInsert keeps a typed path out of the list, so findText can tell a typed path from a
        // listed port.
        combo->setInsertPolicy(QComboBox::NoInsert);
    }
    // Typing a path can make the RTU button visible before any port is listed.
    connect(rtuCom_, &QComboBox::editTextChanged, this, [this] { updateRtuButton(); });
#endif

    // Editor.
    QGroupBox* editor = groups_[3] = group("gbEditor", QStringLiteral("Редактор профилей"));
    picture(editor, "imgEditor", QStringLiteral(":/images/profile_editor.png"));
    editorAuto_ = checkBox("cbEditorAutoConnect", QStringLiteral("Запускать автоматически"), editor,
                           QRect(10, 196, 236, 24));
    connect(editorAuto_, &QCheckBox::clicked, this,
            [this](bool on) { manager_.setAutoConnect(ConnectionMode::Editor, on); });
    editorButton_ = connectButton("bEditorCon", QStringLiteral("Запустить"), editor);
    connect(editorButton_, &FlatButton::clicked, this, &ConnectionDialog::clickEditor);

    // ConnectionInputs{} is applied to every field, including the USB and editor ones.
    setInputs(ConnectionInputs{}, true);
}

void ConnectionDialog::showGroup(int index)
{
    for (int i = 0; i < 4; ++i) {
        groups_[i]->move(0, GroupTop);
        groups_[i]->setVisible(i == index);
        panels_[i]->setVisible(i == index);
    }
    // Enter in a field of the group (other than the TCP boxes and the type list) presses the
    // group's own button.
    FlatButton* buttons[4] = {tcpButton_, rtuButton_, usbButton_, editorButton_};
    // The clamp keeps an out-of-range index from reading past the four buttons.
    setDefaultButton(buttons[std::clamp(index, 0, 3)]);
}

ConnectionMode ConnectionDialog::shownGroup() const
{
    // An empty type list has index -1, which reads as the TCP group.
    return GroupModes[std::max(0, type_->currentIndex())];
}

void ConnectionDialog::openFor(ConnectionMode groupMode)
{
    setFixedSize(ClientWidth, ClientHeight);
    const int index = groupIndex(groupMode);
    type_->setCurrentIndex(index);
    showGroup(index);
    close_.stop();
    manager_.listComPorts();
    // loadInto starts from the fields as they are now; only when it returns true are the results
    // written back, and never to the USB and editor fields.
    ConnectionInputs in = inputs();
    if (manager_.loadInto(in, false))
        setInputs(in, false);
    refreshGroups();
    // Centred on the screen.
    if (QScreen* s = screen())
        move(s->availableGeometry().center() - rect().center());
    show();
    raise();
    activateWindow();
}

void ConnectionDialog::fillAtStartUp()
{
    manager_.listComPorts();
    ConnectionInputs in = inputs();
    // At start-up the stored values also reach the USB port and the editor's auto-start box.
    if (manager_.loadInto(in, true))
        setInputs(in, true);
}

ConnectionInputs ConnectionDialog::inputs() const
{
    ConnectionInputs in;
    for (int i = 0; i < 4; ++i)
        in.ip[i] = number(ip_[i]);
    in.tcpPort = number(port_);
    in.tcpUnitId = number(unitId_);
    in.rtuPort = rtuCom_->currentText().trimmed();
    in.rtuComIndex = comIndex(rtuCom_, 0);
    in.rtuAddress = number(rtuAddress_);
    // A combo with nothing selected gives -1; it is stored as 0.
    in.rtuBaudIndex = std::max(0, baud_->currentIndex());
    in.rtuParityIndex = std::max(0, parity_->currentIndex());
    in.rtuStopBitsIndex = std::max(0, stopBits_->currentIndex());
    in.usbPort = usbCom_->currentText().trimmed();
    in.usbComIndex = comIndex(usbCom_, 0);
    in.tcpAutoConnect = tcpAuto_->isChecked();
    in.rtuAutoConnect = rtuAuto_->isChecked();
    in.usbAutoConnect = usbAuto_->isChecked();
    in.editorAutoStart = editorAuto_->isChecked();
    return in;
}

void ConnectionDialog::setInputs(const ConnectionInputs& in, bool includingUsbAndEditor)
{
    for (int i = 0; i < 4; ++i)
        ip_[i]->setText(QString::number(in.ip[i]));
    port_->setText(QString::number(in.tcpPort));
    unitId_->setText(QString::number(in.tcpUnitId));
    tcpAuto_->setChecked(in.tcpAutoConnect);
    showComPort(rtuCom_, in.rtuPort, in.rtuComIndex);
    rtuAddress_->setText(QString::number(in.rtuAddress));
    // A stored index outside the list leaves the current selection as it is.
    if (in.rtuBaudIndex >= 0 && in.rtuBaudIndex < baud_->count())
        baud_->setCurrentIndex(in.rtuBaudIndex);
    if (in.rtuParityIndex >= 0 && in.rtuParityIndex < parity_->count())
        parity_->setCurrentIndex(in.rtuParityIndex);
    if (in.rtuStopBitsIndex >= 0 && in.rtuStopBitsIndex < stopBits_->count())
        stopBits_->setCurrentIndex(in.rtuStopBitsIndex);
    rtuAuto_->setChecked(in.rtuAutoConnect);
    // Callers passing false keep the USB port and editor choices on screen.
    if (!includingUsbAndEditor)
        return;
    showComPort(usbCom_, in.usbPort, in.usbComIndex);
    usbAuto_->setChecked(in.usbAutoConnect);
    editorAuto_->setChecked(in.editorAutoStart);
}

void ConnectionDialog::showComPort(QComboBox* combo, const QString& port, int index)
{
    // The stored device: its entry in the list, or the typed path it was (not listed now).
    const int listed = port.isEmpty() ? -1 : combo->findText(port);
    if (listed >= 0)
        combo->setCurrentIndex(listed);
    else if (!port.isEmpty() && combo->isEditable())
        combo->setEditText(port);
    else if (combo->count() > 0 && index >= 0 && index < combo->count())
        combo->setCurrentIndex(index);
    // Called for either box, this still redraws the RTU button, since the RTU port text may have
    // changed.
    updateRtuButton();
}

void ConnectionDialog::applyComListing(const ComListing& listing)
{
    // A device path the user typed (not one of the listed ports) stays in its box.
    auto typedPath = [](const QComboBox* combo) {
        // clear() below drops the edit text, so a typed path is captured first.
        const QString text = combo->currentText().trimmed();
        return combo->isEditable() && combo->findText(text) < 0 ? text : QString();
    };
    const QString typedRtu = typedPath(rtuCom_);
    const QString typedUsb = typedPath(usbCom_);
    for (QComboBox* combo : {rtuCom_, usbCom_}) {
        combo->clear();
        combo->addItems(listing.ports);
    }
    rtuCom_->setCurrentIndex(listing.rtuSelection);
    usbCom_->setCurrentIndex(listing.usbSelection);
    // A selection of -1 leaves the box with no entry; its text is then set to the typed path, or
    // to empty when none was typed.
    if (listing.rtuSelection < 0 || !typedRtu.isEmpty())
        rtuCom_->setEditText(typedRtu);
    if (listing.usbSelection < 0 || !typedUsb.isEmpty())
        usbCom_->setEditText(typedUsb);
    rtuPortsFound_ = listing.rtuButtonVisible;
    updateRtuButton();
}

void ConnectionDialog::updateRtuButton()
{
    bool visible = rtuPortsFound_;
#ifndef Q_OS_WIN
    // A typed device path can be connected even when no port was listed.
    visible = visible || !rtuCom_->currentText().trimmed().isEmpty();
#endif
    // With rtuPortsFound_ false and nothing typed, the button hides and the busy panel beneath it
    // shows.
    rtuButton_->setVisible(visible);
}

void ConnectionDialog::refreshGroups()
{
    FlatButton* buttons[4] = {tcpButton_, rtuButton_, usbButton_, editorButton_};
    for (int i = 0; i < 4; ++i) {
        const GroupView view = manager_.group(GroupModes[i]);
        buttons[i]->setText(view.buttonText);
        panels_[i]->setText(view.panelText);
        // The panel turns Connected only for a group the manager reports active.
        panels_[i]->setColour(view.active ? colours::Connected : colours::Silver);
    }
}

void ConnectionDialog::checkField(QLineEdit* box, const std::function<std::optional<FieldCorrection>(qint64)>& check)
{
    // Writing the correction fires textChanged again; checking_ stops that second call from
    // checking the value just written.
    if (checking_)
        return;
    // An empty box checks as 0. When check returns a correction, the box takes the corrected value
    // and the correction's message is shown.
    const auto correction = check(box->text().toLongLong());
    if (!correction)
        return;
    checking_ = true;
    box->setText(QString::number(correction->value));
    checking_ = false;
    prompts_.message(correction->message);
}

void ConnectionDialog::runPaused(ConnectionMode mode, const std::function<void()>& work)
{
    // pauseWatch, when set, is called with true before the attempt and with false after the groups
    // are redrawn.
    if (pauseWatch)
        pauseWatch(true);
    {
        // The attempt blocks the window until the device answers or the wait runs out: the
        // wait cursor and the group's panel say at once that it is under way.
        WaitCursor wait;
        // The attempt panel is shown only when the group is not active, that is, when the toggle
        // is expected to connect or start rather than disconnect.
        if (!manager_.group(mode).active) {
            ColourPanel* panel = panels_[static_cast<std::size_t>(groupIndex(mode))];
            panel->setText(mode == ConnectionMode::Editor ? AttemptTexts::Starting : AttemptTexts::Connecting);
            panel->setColour(AttemptColour);
            // repaint draws at once: work() blocks the event loop, so a queued update would not
            // appear until the attempt was over.
            panel->repaint();
        }
        work();
    }
    // The wait cursor has ended by now; the panels then show the manager's outcome, which replaces
    // the attempt text.
    refreshGroups();
    if (pauseWatch)
        pauseWatch(false);
}

void ConnectionDialog::clickTcp()
{
    runPaused(ConnectionMode::Tcp, [this] { manager_.toggleTcp(inputs()); });
}

void ConnectionDialog::clickRtu()
{
    runPaused(ConnectionMode::Rtu, [this] { manager_.toggleRtu(inputs()); });
}

void ConnectionDialog::pressShownGroup()
{
    switch (shownGroup()) {
    case ConnectionMode::Tcp: clickTcp(); break;
    case ConnectionMode::Rtu: clickRtu(); break;
    case ConnectionMode::Usb: clickUsb(); break;
    case ConnectionMode::Editor: clickEditor(); break;
    default: break;
    }
}

void ConnectionDialog::clickUsb()
{
    runPaused(ConnectionMode::Usb, [this] { manager_.toggleUsb(inputs()); });
}

void ConnectionDialog::clickEditor()
{
    runPaused(ConnectionMode::Editor, [this] { manager_.toggleEditor(); });
}

bool ConnectionDialog::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            // Enter in the type list connects the group it shows (Modbus-RTU chosen with the keys
            // and Enter must not start a TCP connection); in a TCP box, the TCP connection.
            if (watched == type_)
                pressShownGroup();
            else
                clickTcp();
            // Consuming Enter keeps the dialog's default button from also firing for the same key.
            return true;
        }
    } else if (event->type() == QEvent::MouseButtonPress && watched != type_) {
        // Clicking into a TCP box: this address is being edited, no automatic TCP connection.
        manager_.tcpFieldEntered();
    }
    return Dialog::eventFilter(watched, event);
}

void ConnectionDialog::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        QWidget* focus = focusWidget();
        // Enter with no child focused connects TCP; with a field focused, Dialog's handling
        // presses the shown group's default button.
        if (!focus || focus == this) {
            clickTcp();
            return;
        }
    }
    Dialog::keyPressEvent(event);
}

} // namespace brisa

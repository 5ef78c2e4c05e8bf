/*
 * Drives the connection mode held by the gateway link. Each connect first leaves any other active
 * mode, then opens the TCP client or serial line and probes the device. On an answer it writes
 * success flags and dialog values into the settings record and saves them through the settings
 * file. Windows are reached only through optional hooks, prompts and the status line, and every
 * pause goes through the service clock. RTU and USB share one path, connectSerial, driven by a
 * SerialAttempt, while automatic connection picks a mode from the stored flags.
 */
#include "core/link/ConnectionManager.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include <QSerialPortInfo>

#include <algorithm>

namespace brisa {

namespace {

// Pauses used when leaving a mode: LeavePause after the disconnect and LeaveSettle after the
// status is cleared, so each mode left costs 700 ms.
constexpr Milliseconds LeavePause{200};
constexpr Milliseconds LeaveSettle{500};
// Waits taken before serial_.close(): ReaderStopBeforeTcp when TCP takes over from an open line,
// ReaderStop on a failed serial probe and on serial disconnect.
constexpr Milliseconds ReaderStopBeforeTcp{110};
constexpr Milliseconds ReaderStop{150};

// Button and panel texts used by group(); ConnectFailedText serves both a failed socket connect
// and a connection lost during the probe.
const QString Connect = QStringLiteral("Подключиться");
const QString Disconnect = QStringLiteral("Отключиться");
const QString Disconnected = QStringLiteral("Отключен");
const QString Connected = QStringLiteral("Подключен");
const QString ConnectFailedText =
    QStringLiteral("Не удалось подключиться. \r\nПожалуйста, проверьте настройки подключения и состояние Шлюза ZX2");

// An index outside the list, including any index into an empty list, gives an empty string instead
// of failing.
QString portAt(const QStringList& ports, int index)
{
    return index >= 0 && index < ports.size() ? ports.at(index) : QString();
}

QStringList systemPorts()
{
    QStringList ports;
    // On Windows only names "COM" plus a number from 1 to 256 are kept, in number order; elsewhere
    // every port's full system location is kept, sorted as text.
    const auto infos = QSerialPortInfo::availablePorts();
#ifdef Q_OS_WIN
    // COM1..COM256 in number order, as the lists have always shown them.
    std::vector<std::pair<int, QString>> numbered;
    for (const QSerialPortInfo& info : infos) {
        const QString name = info.portName();
        bool ok = false;
        // "COM12" gives mid(3) "12" and n 12; a name without the prefix, or with a non-numeric
        // tail, leaves ok false and is skipped.
        const int n = name.startsWith(QLatin1String("COM")) ? name.mid(3).toInt(&ok) : 0;
        if (ok && n >= 1 && n <= 256)
            numbered.emplace_back(n, name);
    }
    // Pairs compare by number first, so COM2 comes before COM10, which a text sort would reverse.
    std::sort(numbered.begin(), numbered.end());
    for (const auto& [n, name] : numbered)
        ports << name;
#else
    for (const QSerialPortInfo& info : infos)
        ports << info.systemLocation();
    ports.sort();
#endif
    return ports;
}

} // namespace

// The array is static, so the returned reference stays valid; index 6 (19200) is the default and
// the fallback in connectRtu.
const std::array<int, 11>& baudRates()
{
    static const std::array<int, 11> rates{600, 1200, 2400, 4800, 9600, 14400, 19200, 28800, 38400, 56000, 115200};
    return rates;
}

ConnectionInputs ConnectionInputs::fromSettings(const LinkSettingsRecord& s, const QStringList& ports,
                                                const SerialDevicePaths& paths)
{
    // The stored path counts only while config.dat still has the index stored with it: an index
    // changed since (by another tool) is the newer choice.
    const auto device = [&](int storedIndex, const std::optional<StoredDevicePath>& remembered, QString& port,
                            int& index) {
        index = storedIndex;
        port = portAt(ports, storedIndex);
        // Example: stored index 2 and remembered {2, "/dev/ttyACM0"}: the port becomes that path,
        // and if the list holds it at 0 the index becomes 0; unlisted, the index stays 2. With
        // remembered index 1 the port is ports[2], or empty.
        if (remembered && remembered->comIndex == storedIndex && !remembered->path.isEmpty()) {
            port = remembered->path;
            if (const auto listed = ports.indexOf(port); listed >= 0)
                index = static_cast<int>(listed);
        }
    };
    ConnectionInputs in;
    // The record keeps octet3 as the first dotted part; connectTcp writes the octets back in the
    // same order.
    in.ip = {s.tcpOctet3, s.tcpOctet2, s.tcpOctet1, s.tcpOctet0};
    in.tcpPort = s.tcpPort;
    in.tcpUnitId = s.tcpUnitId;
    device(s.rtuComIndex, paths.rtu, in.rtuPort, in.rtuComIndex);
    in.rtuAddress = s.rtuAddress;
    in.rtuBaudIndex = s.rtuBaudIndex;
    in.rtuParityIndex = s.rtuParityIndex;
    in.rtuStopBitsIndex = s.rtuStopBitsIndex;
    device(s.usbComIndex, paths.usb, in.usbPort, in.usbComIndex);
    // Stored flags are integers; any nonzero value counts as checked.
    in.tcpAutoConnect = s.tcpAutoConnect != 0;
    in.rtuAutoConnect = s.rtuAutoConnect != 0;
    in.usbAutoConnect = s.usbAutoConnect != 0;
    in.editorAutoStart = s.editorAutoStart != 0;
    return in;
}

QString ConnectionInputs::host() const
{
    return QStringLiteral("%1.%2.%3.%4").arg(ip[0]).arg(ip[1]).arg(ip[2]).arg(ip[3]);
}

std::optional<FieldCorrection> checkOctetField(qint64 value)
{
    // Only the upper bound is tested; nullopt means the entered value stands.
    if (value > 255)
        return FieldCorrection{QStringLiteral("Введите корректное значение: 0...255"), 255};
    return std::nullopt;
}

std::optional<FieldCorrection> checkPortField(qint64 value)
{
    // The value put back is 502, the default port, not the bound.
    if (value >= 65536)
        return FieldCorrection{QStringLiteral("Введите корректное значение: 0...65535"), 502};
    return std::nullopt;
}

std::optional<FieldCorrection> checkUnitIdField(qint64 value)
{
    // The value put back is 1, the default unit id.
    if (value >= 64)
        return FieldCorrection{QStringLiteral("Введите корректное значение: 0...63"), 1};
    return std::nullopt;
}

ConnectionManager::ConnectionManager(LinkServices services, LinkSettingsRecord& settings, LinkSettingsFile& settingsFile,
                                     GatewayLink& link, TcpClient& tcp, SerialLine& serial, ConnectionHooks hooks)
    : enumeratePorts(systemPorts), s_(services), settings_(settings), file_(settingsFile), link_(link), tcp_(tcp),
      serial_(serial), hooks_(std::move(hooks))
{
    // A lost connection only triggers a redraw through stateChanged; the mode argument is not
    // used.
    link_.onConnectionLost = [this](ConnectionMode) {
        // A loss noticed by an exchange on a procedure's worker thread is handled on the thread
        // that owns the program's state.
        QCoreApplication* app = QCoreApplication::instance();
        // Without an application instance, or already on its thread, the hook runs at once;
        // otherwise it is queued to the application's thread.
        if (app && QThread::currentThread() != app->thread())
            QMetaObject::invokeMethod(app, [this] { changed(); }, Qt::QueuedConnection);
        else
            changed();
    };
}

void ConnectionManager::call(const std::function<void()>& hook)
{
    // An unset hook is skipped, which lets every hook in ConnectionHooks stay empty.
    if (hook)
        hook();
}

void ConnectionManager::changed()
{
    call(hooks_.stateChanged);
}

void ConnectionManager::showStatus(const QString& text)
{
    s_.status.showStatus(text, 0);
}

void ConnectionManager::save()
{
    file_.save(settings_); // a failure is reported by the settings file itself
}

GroupView ConnectionManager::group(ConnectionMode groupMode) const
{
    // The TCP group follows whether the socket is open; the RTU, USB and editor groups follow the
    // link's mode.
    switch (groupMode) {
    case ConnectionMode::Tcp: {
        const bool on = tcp_.isOpen();
        return {on ? Disconnect : Connect, on ? Connected : Disconnected, on};
    }
    case ConnectionMode::Rtu:
    case ConnectionMode::Usb: {
        const bool on = mode() == groupMode;
        return {on ? Disconnect : Connect, on ? Connected : Disconnected, on};
    }
    case ConnectionMode::Editor: {
        const bool on = mode() == ConnectionMode::Editor;
        return {on ? QStringLiteral("Закрыть") : QStringLiteral("Запустить"), on ? QStringLiteral("Запущен") : Disconnected,
                on};
    }
    case ConnectionMode::None:
        break;
    }
    // ConnectionMode::None gets a default view: empty texts and inactive.
    return {};
}

ComListing ConnectionManager::listComPorts()
{
    ComListing listing;
    listing.ports = enumeratePorts ? enumeratePorts() : QStringList();
    if (!listing.ports.isEmpty()) {
        // A stored index outside the listed ports gives -1, so nothing is preselected.
        const auto select = [&](int index) { return index >= 0 && index < listing.ports.size() ? index : -1; };
        listing.rtuSelection = select(settings_.rtuComIndex);
        listing.usbSelection = select(settings_.usbComIndex);
        // The RTU button shows whenever at least one port is listed; with none, both selections
        // stay -1.
        listing.rtuButtonVisible = true;
    }
    // The hook sees the listing before it is returned, so the dialog refreshes even when the
    // caller ignores the result.
    if (hooks_.comPortsListed)
        hooks_.comPortsListed(listing);
    return listing;
}

void ConnectionManager::leavePreviousModes(ConnectionMode self)
{
    // Each mode left goes through the same order: start screen, disconnect, pause, cleared status,
    // second pause.
    const auto leave = [&](const std::function<void()>& end) {
        call(hooks_.showStartScreen);
        end();
        s_.clock.sleep(LeavePause);
        showStatus(QString());
        s_.clock.sleep(LeaveSettle);
    };
    // An open socket counts as TCP to leave even when the mode is something else.
    if (self != ConnectionMode::Tcp && (mode() == ConnectionMode::Tcp || tcp_.isOpen()))
        leave([this] { disconnectTcp(); });
    if (self != ConnectionMode::Rtu && mode() == ConnectionMode::Rtu)
        leave([this] { disconnectRtu(); });
    if (self != ConnectionMode::Usb && mode() == ConnectionMode::Usb)
        leave([this] { disconnectUsb(); });
    if (self != ConnectionMode::Editor && mode() == ConnectionMode::Editor)
        leave([this] { stopEditor(); });
}

// ---------------------------------------------------------------------------------------------
// TCP

ConnectionMode ConnectionManager::failTcpConnect(const QString& statusText, const QString& messageText)
{
    // Clearing tcpSuccess keeps autoConnectChoice from picking TCP at the next start; the error
    // message comes only after the mode is none and redrawn.
    tcp_.close();
    call(hooks_.cancelDialogClose);
    showStatus(statusText);
    settings_.tcpSuccess = 0;
    save();
    link_.setMode(ConnectionMode::None);
    changed();
    s_.prompts.message(messageText, QStringLiteral("Ошибка соединения TCP"), PromptIcon::Error);
    return mode();
}

ConnectionMode ConnectionManager::connectTcp(const ConnectionInputs& in)
{
    leavePreviousModes(ConnectionMode::Tcp);
    tcpAddress_ = in.host();
    // The port is clamped to the quint16 range (70000 becomes 65535), while the stored tcpPort
    // keeps the value entered.
    const auto port = static_cast<quint16>(std::clamp(in.tcpPort, 0, 65535));
    const ConnectOutcome outcome = tcp_.connectToHost(tcpAddress_, port, TcpConnectTimeout);
    // This early return skips saving the address octets below, so a socket failure leaves the
    // stored address unchanged.
    if (outcome != ConnectOutcome::Connected)
        return failTcpConnect(QStringLiteral("Не удалось подключиться"), ConnectFailedText); // timed out, refused or unreachable

    link_.setTcpEndpoint(tcpAddress_, port);
    link_.setTcpUnitId(in.tcpUnitId);
    // The mode becomes TCP before the answer is checked; every failure branch below goes through
    // failTcpConnect, which sets it back to none.
    const bool answered = link_.probeDevice(in.tcpUnitId, GatewayLink::Carrier::Tcp);
    link_.setMode(ConnectionMode::Tcp);
    if (answered) {
        call(hooks_.fillGatewayPage);
        call(hooks_.closeDialogSoon);
        settings_.tcpSuccess = 1;
        settings_.tcpPort = in.tcpPort;
        settings_.tcpUnitId = in.tcpUnitId;
        settings_.tcpAutoConnect = in.tcpAutoConnect ? 1 : 0;
        save();
        changed();
        showStatus(QStringLiteral("Соединение со шлюзом установлено"));
        // A serial line still open is closed only after a successful TCP probe, after the
        // ReaderStopBeforeTcp pause.
        if (serial_.isOpen()) {
            s_.clock.sleep(ReaderStopBeforeTcp);
            serial_.close();
        }
        call(hooks_.markDeviceListForSearch);
    } else {
        // Say what happened: the SlaveID message only when a gateway answered for another unit.
        switch (link_.lastProbe()) {
        case GatewayLink::ProbeOutcome::OtherUnit:
            failTcpConnect(QStringLiteral("Не удалось подключиться: неверный SlaveID (TCP)"),
                           QStringLiteral("Введен неверный SlaveID. \n\rПожалуйста, проверьте настройки подключения "
                                          "Шлюза ZX2"));
            break;
        case GatewayLink::ProbeOutcome::ConnectionLost:
            failTcpConnect(QStringLiteral("Не удалось подключиться"), ConnectFailedText);
            break;
        // Answered and Silent both get the gateway-not-answering message here, since the probe
        // reported no answer.
        case GatewayLink::ProbeOutcome::Answered:
        case GatewayLink::ProbeOutcome::Silent:
            failTcpConnect(QStringLiteral("Не удалось подключиться: шлюз не отвечает (TCP)"),
                           QStringLiteral("Шлюз не отвечает! \n\rПожалуйста, проверьте адрес, порт и SlaveID Шлюза ZX2"));
            break;
        }
    }
    // The address is saved after any probe, answered or not, so a typed address persists even when
    // the gateway stays silent.
    settings_.tcpOctet3 = in.ip[0];
    settings_.tcpOctet2 = in.ip[1];
    settings_.tcpOctet1 = in.ip[2];
    settings_.tcpOctet0 = in.ip[3];
    save();
    // Tcp after a successful probe, None after a failed one.
    return mode();
}

void ConnectionManager::disconnectTcp()
{
    // Clears the mode and stops the auto-connect timer; a serial line, if open, is left as it is.
    tcp_.close();
    call(hooks_.cancelDialogClose);
    showStatus(QString());
    showStatus(QStringLiteral("Шлюз отключен"));
    link_.setMode(ConnectionMode::None);
    changed();
    call(hooks_.stopAutoConnectTimer);
}

// ---------------------------------------------------------------------------------------------
// RTU and USB

void ConnectionManager::dropSerialMode()
{
    // The port is closed: a serial mode left from an earlier connection on it is over too.
    if (mode() == ConnectionMode::Rtu || mode() == ConnectionMode::Usb)
        link_.setMode(ConnectionMode::None);
}

ConnectionMode ConnectionManager::failSerialOpen(ConnectionMode target, const SerialOpenOutcome& outcome)
{
    // The line is closed in both cases: a port that opened but could not be configured is closed
    // too.
    serial_.close();
    dropSerialMode();
    // opened false means the port did not open at all; otherwise it opened but its settings
    // failed, and the code is shown.
    if (!outcome.opened) {
        s_.prompts.message(QStringLiteral("Не удалось открыть порт! \n\rПожалуйста, проверьте настройки соединения"),
                           target == ConnectionMode::Usb ? QStringLiteral("Ошибка соединения USB")
                                                         : QStringLiteral("Ошибка соединения RTU"),
                           PromptIcon::Error);
    } else {
        s_.prompts.message(QStringLiteral("Ошибка настройки COM-порта (Код: 0x%1)").arg(outcome.settingsCode, 2, 10, QLatin1Char('0')));
    }
    (target == ConnectionMode::Usb ? settings_.usbSuccess : settings_.rtuSuccess) = 0;
    save();
    changed();
    return mode();
}

// What tells an RTU connection from a USB one; the steps around them are the same.
struct ConnectionManager::SerialAttempt {
    ConnectionMode mode;
    QString port;
    SerialLineSettings line;
    std::function<void()> storeInputs;   // the mode's dialog values, kept once the port is open
    int address;                         // probed for the device type
    std::function<bool(int)> accepts;    // the device types this mode talks to
    // Member pointers to the mode's success and auto-connect fields, written as
    // settings_.*success.
    std::int32_t LinkSettingsRecord::*success;
    std::int32_t LinkSettingsRecord::*autoConnect;
    bool autoConnectChecked;
    QString connectedText;   // status line on success
    QString silentText;      // message when nothing answered the probe
    QString caption;         // caption of the failure message
};

ConnectionMode ConnectionManager::connectSerial(const SerialAttempt& attempt)
{
    // Order: leave other modes, open, store the dialog values, set the baud rate, probe, check the
    // device type.
    leavePreviousModes(attempt.mode);
    const SerialOpenOutcome opened = serial_.open(attempt.port, attempt.line);
    if (!opened.ok())
        return failSerialOpen(attempt.mode, opened);

    // Values are stored only once the port opens, so a failed open leaves the stored RTU or USB
    // values untouched.
    attempt.storeInputs();
    save();

    // The link gets the line's baud rate before the probe runs over it.
    link_.setSerialBaudRate(attempt.line.baudRate);
    const bool answered = link_.probeDevice(attempt.address, GatewayLink::Carrier::Serial);
    // An answer alone is not enough: a device whose type the mode does not accept, such as a
    // gateway on the USB path, fails as a wrong type.
    if (answered && attempt.accepts(link_.deviceType())) {
        call(hooks_.closeDialogSoon);
        settings_.*attempt.success = 1;
        settings_.*attempt.autoConnect = attempt.autoConnectChecked ? 1 : 0;
        save();
        // The mode is set only on success; a TCP socket still open is closed afterwards.
        link_.setMode(attempt.mode);
        if (tcp_.isOpen())
            tcp_.close();
        // The gateway page shows what the device holds, read over the new connection.
        call(hooks_.fillGatewayPage);
        showStatus(attempt.connectedText);
        changed();
        call(hooks_.markDeviceListForSearch);
        return mode();
    }
    // Failure path: pause, close, drop any serial mode and clear the success flag before the
    // message.
    s_.clock.sleep(ReaderStop);
    serial_.close();
    dropSerialMode();
    settings_.*attempt.success = 0;
    save();
    changed();
    // Silence and a device of another kind are told apart by this probe, not by a device type
    // seen at some earlier connection.
    s_.prompts.message(answered ? QStringLiteral("Неправильный тип устройства! \n\rПожалуйста, проверьте подключение")
                                : attempt.silentText,
                       attempt.caption, PromptIcon::Error);
    return mode();
}

ConnectionMode ConnectionManager::connectRtu(const ConnectionInputs& in)
{
    // An out-of-range baud index falls back to 6: index 11 gives 19200, while the stored
    // rtuBaudIndex keeps 11.
    const int baudIndex = in.rtuBaudIndex >= 0 && in.rtuBaudIndex < int(baudRates().size()) ? in.rtuBaudIndex : 6;
    SerialLineSettings line;
    line.baudRate = baudRates()[std::size_t(baudIndex)];
    // Parity index 1 is even, 2 odd, anything else (including 3 or -1) none.
    line.parity = in.rtuParityIndex == 1 ? SerialParity::Even : in.rtuParityIndex == 2 ? SerialParity::Odd : SerialParity::None;
    // Only index 1 gives two stop bits.
    line.twoStopBits = in.rtuStopBitsIndex == 1;
    // The lambda captures `in` by reference; connectSerial runs it before returning.
    const auto storeInputs = [&] {
        settings_.rtuComIndex = in.rtuComIndex;
        settings_.rtuBaudIndex = in.rtuBaudIndex;
        settings_.rtuAddress = in.rtuAddress;
        settings_.rtuParityIndex = in.rtuParityIndex;
        settings_.rtuStopBitsIndex = in.rtuStopBitsIndex;
        link_.setRtuAddress(in.rtuAddress);
        // The path is stored with its index, so fromSettings can bring back a typed path at the
        // next start.
        rememberDevicePath(ConnectionMode::Rtu, {in.rtuComIndex, in.rtuPort});
    };
    return connectSerial({ConnectionMode::Rtu, in.rtuPort, line, storeInputs, in.rtuAddress,
                          [](int type) { return isGatewayType(type); }, &LinkSettingsRecord::rtuSuccess,
                          &LinkSettingsRecord::rtuAutoConnect, in.rtuAutoConnect,
                          QStringLiteral("Соединение со шлюзом установлено"),
                          QStringLiteral("Шлюз не отвечает! \n\rПожалуйста, проверьте SlaveID и номер COM-порта"),
                          QStringLiteral("Ошибка соединения RTU")});
}

ConnectionMode ConnectionManager::connectUsb(const ConnectionInputs& in)
{
    const auto storeInputs = [&] {
        settings_.usbComIndex = in.usbComIndex;
        rememberDevicePath(ConnectionMode::Usb, {in.usbComIndex, in.usbPort});
    };
    // USB uses fixed line settings and the programmer address, and accepts only the programmer
    // type.
    return connectSerial({ConnectionMode::Usb, in.usbPort, SerialLineSettings::usb(), storeInputs,
                          GatewayLink::ProgrammerAddress, [](int type) { return type == device_types::Programmer; },
                          &LinkSettingsRecord::usbSuccess, &LinkSettingsRecord::usbAutoConnect, in.usbAutoConnect,
                          QStringLiteral("Соединение с программатором установлено"),
                          QStringLiteral("Программатор не отвечает! \n\rПожалуйста, проверьте номер COM-порта"),
                          QStringLiteral("Ошибка соединения USB")});
}

void ConnectionManager::disconnectRtu()
{
    call(hooks_.cancelDialogClose);
    showStatus(QString());
    s_.clock.sleep(ReaderStop);
    serial_.close();
    link_.setMode(ConnectionMode::None);
    changed();
    // Listing again after closing refreshes the dialog's port list through the comPortsListed
    // hook.
    listComPorts();
    call(hooks_.stopAutoConnectTimer);
}

void ConnectionManager::disconnectUsb()
{
    // Disconnecting USB therefore also lists the ports again and stops the auto-connect timer.
    disconnectRtu(); // the same steps on the same serial line
}

// ---------------------------------------------------------------------------------------------
// Editor

void ConnectionManager::startEditor()
{
    leavePreviousModes(ConnectionMode::Editor);
    link_.setMode(ConnectionMode::Editor);
    // No hardware is opened: the editor type makes the watch treat the device as neither gateway
    // nor programmer.
    link_.setDeviceType(device_types::Editor);
    call(hooks_.loadOfflineStore);
    call(hooks_.closeDialogSoon);
    changed();
}

void ConnectionManager::stopEditor()
{
    // Only the mode is cleared; the device type set by startEditor stays.
    link_.setMode(ConnectionMode::None);
    call(hooks_.cancelDialogClose);
    changed();
}

// ---------------------------------------------------------------------------------------------
// Toggles, automatic connection, watch

void ConnectionManager::toggleTcp(const ConnectionInputs& in)
{
    // TCP toggles on the socket's state, the other toggles on the mode.
    if (tcp_.isOpen())
        disconnectTcp();
    else
        connectTcp(in);
}

void ConnectionManager::toggleRtu(const ConnectionInputs& in)
{
    if (mode() == ConnectionMode::Rtu)
        disconnectRtu();
    else
        connectRtu(in);
}

void ConnectionManager::toggleUsb(const ConnectionInputs& in)
{
    if (mode() == ConnectionMode::Usb)
        disconnectUsb();
    else
        connectUsb(in);
}

void ConnectionManager::toggleEditor()
{
    if (mode() == ConnectionMode::Editor)
        stopEditor();
    else
        startEditor();
}

std::optional<ConnectionMode> ConnectionManager::autoConnectChoice() const
{
    // TCP is tried first and needs both its flag and a last successful connect; it is picked even
    // while a serial line is open.
    if (!tcp_.isOpen() && settings_.tcpAutoConnect != 0 && settings_.tcpSuccess != 0)
        return ConnectionMode::Tcp;
    // Serial and editor choices need both transports closed; they go in order RTU, USB, editor,
    // and the editor needs only its flag.
    if (!serial_.isOpen() && !tcp_.isOpen()) {
        if (settings_.rtuAutoConnect != 0 && settings_.rtuSuccess != 0)
            return ConnectionMode::Rtu;
        if (settings_.usbAutoConnect != 0 && settings_.usbSuccess != 0)
            return ConnectionMode::Usb;
        if (settings_.editorAutoStart != 0)
            return ConnectionMode::Editor;
    }
    return std::nullopt;
}

void ConnectionManager::rememberDevicePath(ConnectionMode serialMode, const StoredDevicePath& device)
{
    // Read, change one entry, write back, so the other mode's remembered path is kept.
    SerialDevicePaths paths = file_.loadDevicePaths();
    (serialMode == ConnectionMode::Usb ? paths.usb : paths.rtu) = device;
    file_.saveDevicePaths(paths); // a failure is reported by the settings file itself
}

ConnectionInputs ConnectionManager::storedInputs(const QStringList& ports) const
{
    return ConnectionInputs::fromSettings(settings_, ports, file_.loadDevicePaths());
}

std::optional<ConnectionMode> ConnectionManager::autoConnect()
{
    // The choice is taken before listing; the ports are listed even when nothing is chosen, so the
    // dialog hook still runs.
    const auto choice = autoConnectChoice();
    const ComListing listing = listComPorts();
    const ConnectionInputs in = storedInputs(listing.ports);
    if (choice == ConnectionMode::Tcp)
        connectTcp(in);
    else if (choice == ConnectionMode::Rtu)
        connectRtu(in);
    else if (choice == ConnectionMode::Usb)
        connectUsb(in);
    else if (choice == ConnectionMode::Editor)
        startEditor();
    // The timer stops whatever the choice; the return value is the choice, not the mode reached.
    call(hooks_.stopAutoConnectTimer);
    return choice;
}

WatchDecision ConnectionManager::watchConnection(bool startScreenShown)
{
    const WatchDecision decision = decideWatch({mode(), link_.deviceType(), settings_.showFerrumPage != 0,
                                                settings_.showGatewayPage != 0, startScreenShown});
    // Entry 29 of the register image is cleared on every watch tick with no connection.
    if (decision.noConnection)
        link_.image()[29] = 0;
    return decision;
}

bool ConnectionManager::loadInto(ConnectionInputs& in, bool startUp)
{
    // A load result other than 1 is a failure; `in` then keeps its values.
    if (file_.load(settings_) != 1) {
        s_.prompts.message(QStringLiteral("Не удалось считать настройки"));
        return false;
    }
    // Ports come straight from enumeratePorts, without listComPorts, so the comPortsListed hook
    // does not run.
    const ConnectionInputs stored = storedInputs(enumeratePorts ? enumeratePorts() : QStringList());
    in.ip = stored.ip;
    in.tcpPort = stored.tcpPort;
    in.tcpAutoConnect = stored.tcpAutoConnect;
    in.tcpUnitId = stored.tcpUnitId;
    in.rtuComIndex = stored.rtuComIndex;
    in.rtuPort = stored.rtuPort;
    in.rtuBaudIndex = stored.rtuBaudIndex;
    in.rtuAddress = stored.rtuAddress;
    in.rtuParityIndex = stored.rtuParityIndex;
    in.rtuStopBitsIndex = stored.rtuStopBitsIndex;
    in.rtuAutoConnect = stored.rtuAutoConnect;
    // USB and editor fields are taken only at start-up; at other times the dialog's current values
    // for them stay.
    if (startUp) {
        in.usbComIndex = stored.usbComIndex;
        in.usbPort = stored.usbPort;
        in.usbAutoConnect = stored.usbAutoConnect;
        in.editorAutoStart = stored.editorAutoStart;
    }
    return true;
}

void ConnectionManager::tcpFieldEntered()
{
    // Editing the TCP fields clears tcpSuccess, so autoConnectChoice skips TCP until the next
    // successful connect.
    settings_.tcpSuccess = 0;
    save();
}

void ConnectionManager::setAutoConnect(ConnectionMode boxMode, bool checked)
{
    const int value = checked ? 1 : 0;
    switch (boxMode) {
    case ConnectionMode::Tcp:
        settings_.tcpAutoConnect = value;
        break;
    case ConnectionMode::Rtu:
        settings_.rtuAutoConnect = value;
        break;
    case ConnectionMode::Usb:
        settings_.usbAutoConnect = value;
        break;
    case ConnectionMode::Editor:
        settings_.editorAutoStart = value;
        break;
    case ConnectionMode::None:
        // ConnectionMode::None changes nothing and saves nothing.
        return;
    }
    save();
}

} // namespace brisa

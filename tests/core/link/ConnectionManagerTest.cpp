/*
 * Exercises ConnectionManager end to end against fake TCP and serial transports, a manual clock,
 * and recording prompts and status line. Settings are kept in a config.dat inside a temporary
 * directory. The fixture makes each fake peer answer the device-type probe with deviceType,
 * records UI hook calls by name, and reads the saved file back through a fresh reader. Tests cover
 * connecting, failing and disconnecting over TCP, RTU and USB, as well as the editor, the
 * connection watch, the auto-connect choice, COM listing, field checks and the device paths kept
 * beside config.dat.
 */
#include "common/TestSupport.h"
#include "core/link/ConnectionManager.h"
#include "core/link/FakeTransport.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <functional>

using namespace brisa;

namespace {

using ms = Milliseconds;

class ConnectionManagerTest : public ::testing::Test {
protected:
    // The peers read deviceType through the lambdas at answer time, so a test can change the
    // reported type after construction; the inputs default to loopback port 1502 and two
    // pseudo-terminal paths.
    ConnectionManagerTest()
    {
        settings = LinkSettingsRecord::defaults();
        tcp.peer.respond = [this](const QByteArray& r) { return tcpDeviceTypeAnswer(r, deviceType); };
        serial.peer.respond = [this](const QByteArray& r) { return rtuDeviceTypeAnswer(r, deviceType); };
        manager.enumeratePorts = [this] { return ports; };
        in.ip = {127, 0, 0, 1};
        in.tcpPort = 1502;
        in.rtuPort = "/dev/pts/9";
        in.usbPort = "/dev/pts/10";
    }

    // Each hook only appends its name to calls, so tests can assert the order in which the manager
    // drives the UI. The manager's initializer calls this, which works because calls is declared,
    // and so constructed, before manager.
    ConnectionHooks hooks()
    {
        ConnectionHooks h;
        const auto log = [this](const char* name) { return [this, name] { calls.push_back(name); }; };
        h.showStartScreen = log("startScreen");
        h.closeDialogSoon = log("closeDialog");
        h.cancelDialogClose = log("cancelClose");
        h.fillGatewayPage = log("fillGateway");
        h.markDeviceListForSearch = log("freshSearch");
        h.loadOfflineStore = log("loadStore");
        h.stopAutoConnectTimer = log("stopAuto");
        return h;
    }

    // Uses a separate reader with its own prompts, so the check sees what reached the disk and
    // adds nothing to prompts.
    LinkSettingsRecord stored()
    {
        RecordingPrompts quiet;
        LinkSettingsFile reader(quiet, QStringList{dir.filePath("config.dat")});
        LinkSettingsRecord r;
        reader.load(r);
        return r;
    }

    // Members are initialized in declaration order: dir must exist before file takes its path, and
    // services, link, tcp and serial must exist before the manager that is given them.
    QTemporaryDir dir;
    ManualClock clock;
    RecordingPrompts prompts;
    RecordingStatusLine status;
    TransactionCounter transactions;
    LinkSettingsRecord settings;
    LinkSettingsFile file{prompts, QStringList{dir.filePath("config.dat")}};
    FakeTcpClient tcp;
    FakeSerialLine serial;
    LinkServices services{clock, prompts, status, status, transactions};
    GatewayLink link{services, settings, tcp, serial};
    std::vector<std::string> calls;
    ConnectionManager manager{services, settings, file, link, tcp, serial, hooks()};
    ConnectionInputs in;
    QStringList ports{"/dev/ttyS0", "/dev/ttyUSB0"};
    // 0x0201 answers as a gateway; tests set 0x0301 to make the peer answer as the programmer.
    std::uint16_t deviceType = 0x0201;
};

} // namespace

TEST_F(ConnectionManagerTest, TcpConnectSuccess)
{
    in.tcpUnitId = 7;
    in.tcpAutoConnect = true;
    EXPECT_EQ(manager.connectTcp(in), ConnectionMode::Tcp);
    EXPECT_EQ(tcp.host, "127.0.0.1");
    EXPECT_EQ(tcp.port, 1502);
    EXPECT_EQ(tcp.connectTimeout, ms(3000));
    EXPECT_EQ(manager.tcpAddress(), "127.0.0.1");
    EXPECT_EQ(link.tcpUnitId(), 7);
    // On success the gateway page is filled before the dialog close is scheduled and the device
    // list is marked for a fresh search.
    EXPECT_EQ(calls, (std::vector<std::string>{"fillGateway", "closeDialog", "freshSearch"}));
    EXPECT_EQ(status.lastText(), "Соединение со шлюзом установлено");
    EXPECT_EQ(status.entries.back().colour, 0u);
    // The address is stored with tcpOctet3 as the first octet (127) and tcpOctet0 as the last (1),
    // beside the success flag that auto-connect later requires.
    const LinkSettingsRecord saved = stored();
    EXPECT_EQ(saved.tcpSuccess, 1);
    EXPECT_EQ(saved.tcpAutoConnect, 1);
    EXPECT_EQ(saved.tcpPort, 1502);
    EXPECT_EQ(saved.tcpUnitId, 7);
    EXPECT_EQ(saved.tcpOctet3, 127);
    EXPECT_EQ(saved.tcpOctet0, 1);
    EXPECT_TRUE(manager.group(ConnectionMode::Tcp).active);
    EXPECT_EQ(manager.group(ConnectionMode::Tcp).buttonText, "Отключиться");
    EXPECT_TRUE(prompts.messages.empty());

    // Toggling while connected disconnects and resets the panel text.
    manager.toggleTcp(in);
    EXPECT_EQ(manager.mode(), ConnectionMode::None);
    EXPECT_EQ(status.lastText(), "Шлюз отключен");
    EXPECT_EQ(manager.group(ConnectionMode::Tcp).panelText, "Отключен");
}

TEST_F(ConnectionManagerTest, TcpFailures)
{
    // Connected, but the probe fails: the text says what happened.
    struct ProbeCase {
        const char* name;
        std::function<FakeAnswer(const QByteArray&)> peer;
        const char* status;
        const char* message;
    };
    // Silence and a line that is not a Modbus reply both count as no answer; only a proper reply
    // from the wrong unit reports a wrong SlaveID, and a peer close gives the generic text.
    const ProbeCase probeCases[] = {
        {"silence", [](const QByteArray&) { return FakeAnswer{}; }, "Не удалось подключиться: шлюз не отвечает (TCP)",
         "Шлюз не отвечает! \n\rПожалуйста, проверьте адрес, порт и SlaveID Шлюза ZX2"},
        {"not Modbus", [](const QByteArray&) { return FakeAnswer{{"error unknown command\n"}}; },
         "Не удалось подключиться: шлюз не отвечает (TCP)",
         "Шлюз не отвечает! \n\rПожалуйста, проверьте адрес, порт и SlaveID Шлюза ZX2"},
        {"another unit id",
         [](const QByteArray& r) {
             FakeAnswer a = tcpDeviceTypeAnswer(r, 0x0201);
             // Byte 6 of a Modbus TCP frame is the unit identifier, so bumping it makes the reply
             // appear to come from another unit.
             a.pieces[0][6] = char(r[6] + 1);
             return a;
         },
         "Не удалось подключиться: неверный SlaveID (TCP)",
         "Введен неверный SlaveID. \n\rПожалуйста, проверьте настройки подключения Шлюза ZX2"},
        {"closed by the peer", [](const QByteArray&) { return FakeAnswer{{}, true, LinkFailure::PeerClosed}; },
         "Не удалось подключиться",
         "Не удалось подключиться. \r\nПожалуйста, проверьте настройки подключения и состояние Шлюза ZX2"},
    };
    for (const ProbeCase& c : probeCases) {
        SCOPED_TRACE(c.name);
        // The flag is set before each attempt so the check below proves that a failed probe clears
        // it on disk.
        settings.tcpSuccess = 1;
        prompts.messages.clear();
        tcp.peer.respond = c.peer;
        EXPECT_EQ(manager.connectTcp(in), ConnectionMode::None);
        EXPECT_FALSE(tcp.isOpen());
        EXPECT_EQ(status.lastText(), c.status);
        EXPECT_EQ(stored().tcpSuccess, 0);
        EXPECT_EQ(stored().tcpOctet3, 127); // the octets are stored in every case
        ASSERT_EQ(prompts.messages.size(), 1u);
        // Each failure raises exactly one error prompt with the TCP caption.
        EXPECT_EQ(prompts.messages[0], (PromptMessage{c.message, "Ошибка соединения TCP", PromptIcon::Error}));
    }

    // Here the socket connect itself fails, and every outcome gives the same generic text.
    for (ConnectOutcome outcome : {ConnectOutcome::TimedOut, ConnectOutcome::Refused, ConnectOutcome::Failed}) {
        prompts.messages.clear();
        tcp.outcome = outcome;
        EXPECT_EQ(manager.connectTcp(in), ConnectionMode::None);
        EXPECT_EQ(status.lastText(), "Не удалось подключиться");
        ASSERT_EQ(prompts.messages.size(), 1u);
        EXPECT_EQ(prompts.messages[0], (PromptMessage{"Не удалось подключиться. \r\nПожалуйста, проверьте настройки "
                                                      "подключения и состояние Шлюза ZX2",
                                                      "Ошибка соединения TCP", PromptIcon::Error}));
    }
}

TEST_F(ConnectionManagerTest, SwitchingFromTcpToRtuLeavesTcpFirstAndTheWatchReturnsToThePages)
{
    ASSERT_EQ(manager.connectTcp(in), ConnectionMode::Tcp);
    // With a live connection, watchConnection(true) asks to enter the work pages.
    WatchDecision w = manager.watchConnection(true);
    EXPECT_TRUE(w.enterWorkPages);
    calls.clear();
    clock.clearSleeps();
    status.entries.clear();

    // Baud index 10 is 115200, parity index 1 is even and stop-bit index 1 is two stop bits, as
    // the serial settings checked below show.
    in.rtuAddress = 21;
    in.rtuBaudIndex = 10;
    in.rtuParityIndex = 1;
    in.rtuStopBitsIndex = 1;
    in.rtuComIndex = 1;
    EXPECT_EQ(manager.connectRtu(in), ConnectionMode::Rtu);
    EXPECT_FALSE(tcp.isOpen());
    EXPECT_EQ(calls.front(), "startScreen");
    // Leaving TCP first shows the start screen, blanks and then sets the status to the disconnect
    // text, and sleeps 200 ms and then 500 ms before the serial line is opened.
    EXPECT_EQ(clock.sleeps(), (std::vector<ms>{ms(200), ms(500)}));
    EXPECT_EQ(status.entries[0].text, "");
    EXPECT_EQ(status.entries[1].text, "Шлюз отключен");
    EXPECT_EQ(status.lastText(), "Соединение со шлюзом установлено");
    // The typed rtuPort text is opened, not the listed port at rtuComIndex; the index is only
    // stored.
    EXPECT_EQ(serial.portName, "/dev/pts/9");
    EXPECT_EQ(serial.settings.baudRate, 115200);
    EXPECT_EQ(serial.settings.parity, SerialParity::Even);
    EXPECT_TRUE(serial.settings.twoStopBits);
    // The first request reads register 0 from the entered address, which is the device-type probe.
    EXPECT_EQ(serial.peer.requests.front(), modbus::rtuReadRequest(21, 0));
    const LinkSettingsRecord saved = stored();
    EXPECT_EQ(saved.rtuSuccess, 1);
    EXPECT_EQ(saved.rtuComIndex, 1);
    EXPECT_EQ(saved.rtuBaudIndex, 10);
    EXPECT_EQ(saved.rtuAddress, 21);

    // For a gateway the watch shows the gateway caption, the reset control and the gateway page;
    // false yields no work-page entry.
    w = manager.watchConnection(true);
    EXPECT_TRUE(w.enterWorkPages);
    EXPECT_EQ(w.deviceAboutCaption, "О шлюзе");
    EXPECT_TRUE(w.resetVisible);
    EXPECT_EQ(w.device, WatchDecision::Device::Gateway);
    EXPECT_EQ(w.gatewayPageVisible, std::optional<bool>(true));
    EXPECT_FALSE(manager.watchConnection(false).enterWorkPages);
}

TEST_F(ConnectionManagerTest, SerialIdentificationFailures)
{
    struct Case {
        ConnectionMode mode;
        std::uint16_t earlierType;   // DeviceType before the attempt
        std::uint16_t answerType;    // 0: nothing answers
        const char* text;
        const char* caption;
    };
    // Silence is reported as silence whatever device was seen before; "another type" only when
    // a device of another type answered this probe.
    const Case cases[] = {
        {ConnectionMode::Rtu, 0, 0, "Шлюз не отвечает! \n\rПожалуйста, проверьте SlaveID и номер COM-порта", "Ошибка соединения RTU"},
        {ConnectionMode::Rtu, 0x0301, 0, "Шлюз не отвечает! \n\rПожалуйста, проверьте SlaveID и номер COM-порта", "Ошибка соединения RTU"},
        {ConnectionMode::Rtu, 0x0202, 0, "Шлюз не отвечает! \n\rПожалуйста, проверьте SlaveID и номер COM-порта", "Ошибка соединения RTU"},
        {ConnectionMode::Rtu, 0x0201, 0x0301, "Неправильный тип устройства! \n\rПожалуйста, проверьте подключение", "Ошибка соединения RTU"},
        {ConnectionMode::Usb, 0, 0, "Программатор не отвечает! \n\rПожалуйста, проверьте номер COM-порта", "Ошибка соединения USB"},
        {ConnectionMode::Usb, 0x0301, 0, "Программатор не отвечает! \n\rПожалуйста, проверьте номер COM-порта", "Ошибка соединения USB"},
        {ConnectionMode::Usb, 0x0301, 0x0201, "Неправильный тип устройства! \n\rПожалуйста, проверьте подключение", "Ошибка соединения USB"},
    };
    for (const Case& c : cases) {
        prompts.messages.clear();
        clock.clearSleeps();
        link.setDeviceType(c.earlierType);
        // The peer is replaced on each pass, so its captured reference to c always points at the
        // current case.
        serial.peer.respond = [&](const QByteArray& r) { return c.answerType ? rtuDeviceTypeAnswer(r, c.answerType) : FakeAnswer{}; };
        const ConnectionMode result = c.mode == ConnectionMode::Rtu ? manager.connectRtu(in) : manager.connectUsb(in);
        EXPECT_EQ(result, ConnectionMode::None) << c.text;
        EXPECT_FALSE(serial.isOpen());
        // Every failed identification ends with a 150 ms sleep.
        EXPECT_EQ(clock.sleeps().back(), ms(150));
        ASSERT_EQ(prompts.messages.size(), 1u);
        EXPECT_EQ(prompts.messages[0], (PromptMessage{c.text, c.caption, PromptIcon::Error}));
    }
}

TEST_F(ConnectionManagerTest, UsbConnectsToTheProgrammerAtAddressOne)
{
    // USB needs the programmer type and probes address 1 at 115200 baud, no parity and one stop
    // bit, whatever the RTU inputs say.
    deviceType = 0x0301;
    in.usbComIndex = 1;
    EXPECT_EQ(manager.connectUsb(in), ConnectionMode::Usb);
    EXPECT_EQ(serial.settings.baudRate, 115200);
    EXPECT_EQ(serial.settings.parity, SerialParity::None);
    EXPECT_FALSE(serial.settings.twoStopBits);
    EXPECT_EQ(serial.peer.requests.front(), modbus::rtuReadRequest(1, 0));
    EXPECT_EQ(status.lastText(), "Соединение с программатором установлено");
    EXPECT_EQ(stored().usbSuccess, 1);
    EXPECT_EQ(stored().usbComIndex, 1);
    const WatchDecision w = manager.watchConnection(true);
    EXPECT_EQ(w.deviceAboutCaption, "О программаторе");
    EXPECT_FALSE(w.resetVisible);
    EXPECT_EQ(w.device, WatchDecision::Device::Programmer);
    EXPECT_EQ(w.gatewayPageVisible, std::optional<bool>(false)); // a programmer hides the gateway page

    // Toggling USB while connected closes the serial line.
    manager.toggleUsb(in);
    EXPECT_EQ(manager.mode(), ConnectionMode::None);
    EXPECT_FALSE(serial.isOpen());
}

TEST_F(ConnectionManagerTest, PortOpenFailures)
{
    settings.rtuSuccess = 1;
    // The first outcome fails the open itself; the second gets past it and fails configuration,
    // and its code 2 appears in the message as 0x02.
    serial.outcome = SerialOpenOutcome{false, 0, "busy"};
    EXPECT_EQ(manager.connectRtu(in), ConnectionMode::None);
    serial.outcome = SerialOpenOutcome{true, 2, "bad baud"};
    EXPECT_EQ(manager.connectUsb(in), ConnectionMode::None);
    ASSERT_EQ(prompts.messages.size(), 2u);
    EXPECT_EQ(prompts.messages[0], (PromptMessage{"Не удалось открыть порт! \n\rПожалуйста, проверьте настройки соединения",
                                                  "Ошибка соединения RTU", PromptIcon::Error}));
    EXPECT_EQ(prompts.messages[1].text, "Ошибка настройки COM-порта (Код: 0x02)");
    // Either failure clears the stored RTU success flag, and no probe is sent on a port that could
    // not be used.
    EXPECT_EQ(stored().rtuSuccess, 0);
    EXPECT_TRUE(serial.peer.requests.empty());
}

TEST_F(ConnectionManagerTest, EditorModeAndTheWatchInModeNone)
{
    // The editor opens no link: it loads the offline store, closes the dialog and sets the device
    // type to 61.
    manager.startEditor();
    EXPECT_EQ(manager.mode(), ConnectionMode::Editor);
    EXPECT_EQ(link.deviceType(), 61);
    EXPECT_EQ(calls, (std::vector<std::string>{"loadStore", "closeDialog"}));
    EXPECT_EQ(manager.group(ConnectionMode::Editor).panelText, "Запущен");
    EXPECT_EQ(manager.group(ConnectionMode::Editor).buttonText, "Закрыть");
    const WatchDecision w = manager.watchConnection(true);
    EXPECT_EQ(w.deviceAboutCaption, "О программаторе");
    EXPECT_EQ(w.device, WatchDecision::Device::Other);
    // In editor mode writeRegister reports 4.
    EXPECT_EQ(link.writeRegister(25, 1, false), 4);

    manager.toggleEditor();
    EXPECT_EQ(manager.mode(), ConnectionMode::None);
    // With no connection the watch reports noConnection and clears register 29 of the image.
    link.image()[29] = 5;
    EXPECT_TRUE(manager.watchConnection(false).noConnection);
    EXPECT_EQ(link.image()[29], 0);
}

TEST_F(ConnectionManagerTest, AutoConnectChoice)
{
    struct Case {
        int tcpAuto, tcpOk, rtuAuto, rtuOk, usbAuto, usbOk, editor;
        std::optional<ConnectionMode> choice;
    };
    // The first of TCP, RTU and USB whose auto flag and last success are both set wins. The editor
    // needs only its auto-start flag and, in these cases, is chosen only when no other mode
    // qualifies. When nothing qualifies the result is nullopt.
    const Case cases[] = {
        {1, 1, 1, 1, 1, 1, 1, ConnectionMode::Tcp},
        {1, 0, 1, 1, 0, 0, 0, ConnectionMode::Rtu},
        {0, 1, 1, 0, 1, 1, 1, ConnectionMode::Usb},
        {0, 0, 0, 0, 1, 0, 1, ConnectionMode::Editor},
        {1, 0, 1, 0, 1, 0, 0, std::nullopt},
    };
    for (const Case& c : cases) {
        settings.tcpAutoConnect = c.tcpAuto;
        settings.tcpSuccess = c.tcpOk;
        settings.rtuAutoConnect = c.rtuAuto;
        settings.rtuSuccess = c.rtuOk;
        settings.usbAutoConnect = c.usbAuto;
        settings.usbSuccess = c.usbOk;
        settings.editorAutoStart = c.editor;
        EXPECT_EQ(manager.autoConnectChoice(), c.choice);
    }
    // autoConnect builds the host from the stored octets, tcpOctet3 first, and stops the
    // auto-connect timer as its last hook call.
    settings.tcpOctet3 = 127;
    settings.tcpOctet2 = 0;
    settings.tcpOctet1 = 0;
    settings.tcpOctet0 = 1;
    settings.tcpAutoConnect = 1;
    settings.tcpSuccess = 1;
    EXPECT_EQ(manager.autoConnect(), ConnectionMode::Tcp);
    EXPECT_EQ(tcp.host, "127.0.0.1");
    EXPECT_EQ(manager.mode(), ConnectionMode::Tcp);
    EXPECT_EQ(calls.back(), "stopAuto");
}

TEST_F(ConnectionManagerTest, ComListingAndFieldChecks)
{
    settings.rtuComIndex = 1;
    settings.usbComIndex = 5;
    // A stored index is selected only when it falls inside the list (1 of 2 yes, 5 no, giving -1);
    // with no ports the RTU button is hidden and nothing is selected.
    ComListing listing = manager.listComPorts();
    EXPECT_EQ(listing.ports, ports);
    EXPECT_EQ(listing.rtuSelection, 1);
    EXPECT_EQ(listing.usbSelection, -1);
    EXPECT_TRUE(listing.rtuButtonVisible);
    ports.clear();
    listing = manager.listComPorts();
    EXPECT_FALSE(listing.rtuButtonVisible);
    EXPECT_EQ(listing.rtuSelection, -1);

    // These helpers return nothing for a valid value and otherwise a replacement with a message.
    // Unlike correctField, an out-of-range port falls back to 502 and a unit id to 1 rather than
    // to the maximum.
    EXPECT_FALSE(checkOctetField(255));
    EXPECT_EQ(checkOctetField(256)->value, 255);
    EXPECT_EQ(checkOctetField(256)->message, "Введите корректное значение: 0...255");
    EXPECT_FALSE(checkPortField(65535));
    EXPECT_EQ(checkPortField(65536)->value, 502);
    EXPECT_FALSE(checkUnitIdField(63));
    EXPECT_EQ(checkUnitIdField(64)->value, 1);
    EXPECT_EQ(checkUnitIdField(64)->message, "Введите корректное значение: 0...63");

    // Editing a TCP field clears the stored success flag, so auto-connect cannot pick an address
    // that has not connected since.
    settings.tcpSuccess = 1;
    manager.tcpFieldEntered();
    EXPECT_EQ(stored().tcpSuccess, 0);
}

TEST_F(ConnectionManagerTest, EveryKindOfConnectionFillsTheGatewayPage)
{
    struct Case {
        ConnectionMode mode;
        std::uint16_t type;
    };
    // Each successful mode, including a second RTU connection after the first, fills the gateway
    // page exactly once.
    for (const Case c : {Case{ConnectionMode::Tcp, 0x0201}, Case{ConnectionMode::Rtu, 0x0202}, Case{ConnectionMode::Usb, 0x0301},
                         Case{ConnectionMode::Rtu, 0x0201}}) {
        SCOPED_TRACE(int(c.mode));
        deviceType = c.type;
        calls.clear();
        const ConnectionMode result = c.mode == ConnectionMode::Tcp   ? manager.connectTcp(in)
                                      : c.mode == ConnectionMode::Rtu ? manager.connectRtu(in)
                                                                      : manager.connectUsb(in);
        ASSERT_EQ(result, c.mode);
        EXPECT_EQ(std::count(calls.begin(), calls.end(), "fillGateway"), 1);
    }
    // A failed connection reads nothing.
    deviceType = 0x0301;
    calls.clear();
    // A programmer answering the RTU probe fails identification, so the page is never filled.
    EXPECT_EQ(manager.connectRtu(in), ConnectionMode::None);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "fillGateway"), 0);
}

TEST_F(ConnectionManagerTest, SerialDevicePathsAreStoredBesideConfigDatForTheNextStart)
{
    struct Case {
        const char* name;
        QStringList portsThen;       // listed when connecting
        QString device;              // the text of the COM box
        int index;                   // the index the dialog stores for it
        QStringList portsAtStart;    // listed at the next start
        std::optional<int> indexSetElsewhere; // config.dat's index changed by another tool
        QString opened;              // what the automatic connection opens
    };
    // The path file records the index beside the path. While config.dat still holds that index,
    // the stored path is opened even if it is unlisted or the list has shifted. Once the index
    // differs, the listed port at the new index is opened.
    const Case cases[] = {
        {"typed pseudo-terminal", {"/dev/ttyS0", "/dev/ttyUSB0"}, "/dev/pts/7", 0, {"/dev/ttyS0", "/dev/ttyUSB0"}, {}, "/dev/pts/7"},
        {"typed path, no ports listed", {}, "/tmp/brisa-gw", 0, {}, {}, "/tmp/brisa-gw"},
        {"listed port moved in the list", {"/dev/ttyS0", "/dev/ttyUSB0"}, "/dev/ttyUSB0", 1, {"/dev/ttyUSB0"}, {}, "/dev/ttyUSB0"},
        {"index changed by another tool", {"/dev/ttyS0", "/dev/ttyUSB0"}, "/dev/pts/7", 0, {"/dev/ttyS0", "/dev/ttyUSB0"}, 1, "/dev/ttyUSB0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const ConnectionMode mode : {ConnectionMode::Rtu, ConnectionMode::Usb}) {
            SCOPED_TRACE(int(mode));
            const bool rtu = mode == ConnectionMode::Rtu;
            // Each pass starts from defaults saved to disk, so no index or flag survives from the
            // previous pass; save returns 1 on success.
            settings = LinkSettingsRecord::defaults();
            ASSERT_EQ(file.save(settings), 1);
            deviceType = rtu ? 0x0201 : 0x0301;
            ports = c.portsThen;
            (rtu ? in.rtuPort : in.usbPort) = c.device;
            (rtu ? in.rtuComIndex : in.usbComIndex) = c.index;
            in.rtuAutoConnect = rtu;
            in.usbAutoConnect = !rtu;
            ASSERT_EQ(rtu ? manager.connectRtu(in) : manager.connectUsb(in), mode);
            rtu ? manager.disconnectRtu() : manager.disconnectUsb();

            // config.dat keeps its 112 bytes, the index as before.
            QFile config(dir.filePath("config.dat"));
            ASSERT_TRUE(config.open(QIODevice::ReadOnly));
            // The record keeps its fixed 112-byte layout; the path lives in the separate
            // SerialDevicePaths file instead.
            EXPECT_EQ(config.size(), 112);
            LinkSettingsRecord onDisk;
            onDisk.assignFromBytes(config.readAll());
            EXPECT_EQ(rtu ? onDisk.rtuComIndex : onDisk.usbComIndex, c.index);
            EXPECT_EQ(onDisk, settings);
            // Rewriting the index through another writer leaves the path file out of step with
            // config.dat.
            if (c.indexSetElsewhere) {
                (rtu ? onDisk.rtuComIndex : onDisk.usbComIndex) = *c.indexSetElsewhere;
                RecordingPrompts quiet;
                LinkSettingsFile(quiet, QStringList{dir.filePath("config.dat")}).save(onDisk);
            }

            // The next start: the settings come from the files alone.
            ports = c.portsAtStart;
            // A value-initialized record ensures nothing carries over in memory, so only what load
            // reads counts.
            settings = LinkSettingsRecord{};
            ASSERT_EQ(file.load(settings), 1);
            serial.portName.clear();
            EXPECT_EQ(manager.autoConnect(), std::optional<ConnectionMode>(mode));
            EXPECT_EQ(serial.portName, c.opened);
            EXPECT_EQ(manager.mode(), mode);
            rtu ? manager.disconnectRtu() : manager.disconnectUsb();
            // Removing the path file keeps one case from feeding the next.
            QFile::remove(dir.filePath(SerialDevicePaths::FileName));
        }
    }
}

TEST(SerialDevicePaths, TextRoundTripSkipsDamagedLines)
{
    SerialDevicePaths paths;
    // The path holds spaces and parentheses, which must survive the text round trip.
    paths.rtu = StoredDevicePath{3, "/dev/serial/by-id/usb-FTDI 232 (port 1)"};
    paths.usb = StoredDevicePath{0, "COM7"};
    EXPECT_EQ(SerialDevicePaths::fromText(paths.toText()), paths);
    // Lines with a non-numeric index, no path or an unknown key are skipped; CRLF endings are
    // accepted.
    const SerialDevicePaths damaged = SerialDevicePaths::fromText("rtu x /dev/ttyS1\nusb 2\nother 1 /a\r\nusb 4 /dev/pts/3\r\n");
    EXPECT_FALSE(damaged.rtu.has_value());
    EXPECT_EQ(damaged.usb, (StoredDevicePath{4, "/dev/pts/3"}));
}

TEST(SerialDevicePaths, TrailingWhiteSpaceIsNoPartOfAPath)
{
    struct Case {
        const char* text;
        const char* path;
    };
    // Only trailing spaces, tabs and carriage returns are trimmed, and spaces inside a path stay.
    // A line whose path is empty after trimming leaves rtu unset.
    const Case cases[] = {
        {"rtu 1 /dev/ttyUSB0\n", "/dev/ttyUSB0"},
        {"rtu 1 /dev/ttyUSB0\r\n", "/dev/ttyUSB0"},
        {"rtu 1 /dev/ttyUSB0\r\r\n", "/dev/ttyUSB0"},
        {"rtu 1 /dev/ttyUSB0 \t\r", "/dev/ttyUSB0"},
        {"rtu 1 /dev/serial/by-id/usb-FTDI 232 (port 1)\r\r", "/dev/serial/by-id/usb-FTDI 232 (port 1)"},
        {"rtu 1 \r\r\n", nullptr},
    };
    for (const Case& c : cases) {
        const SerialDevicePaths paths = SerialDevicePaths::fromText(c.text);
        if (c.path == nullptr) {
            EXPECT_FALSE(paths.rtu.has_value()) << c.text;
            continue;
        }
        ASSERT_TRUE(paths.rtu.has_value()) << c.text;
        EXPECT_EQ(paths.rtu->path, QString::fromUtf8(c.path)) << c.text;
        EXPECT_EQ(SerialDevicePaths::fromText(paths.toText()), paths) << c.text; // written back unchanged
    }
}

#include "common/TestSupport.h"
#include "core/link/FakeTransport.h"
#include "core/link/GatewayLink.h"

#include <gtest/gtest.h>

using namespace brisa;
using brisa::test::hex;

namespace {

using ms = Milliseconds;

std::uint16_t word(const QByteArray& b, int i)
{
    return static_cast<std::uint16_t>((std::uint8_t(b[i]) << 8) | std::uint8_t(b[i + 1]));
}

QByteArray withCrc(QByteArray frame)
{
    const std::uint16_t crc = Crc16Modbus(frame);
    frame.append(char(crc & 0xFF));
    frame.append(char(crc >> 8));
    return frame;
}

// A well-behaved gateway over TCP or RTU with 64 registers.
struct Registers {
    std::array<std::uint16_t, 64> values{};
    int readOnlyBelow = 0; // writes to registers below this are echoed but not taken (identity)

    QByteArray dataFor(std::uint16_t start, std::uint16_t count) const
    {
        QByteArray data;
        for (int i = 0; i < count; ++i) {
            data.append(char(values[start + i] >> 8));
            data.append(char(values[start + i] & 0xFF));
        }
        return data;
    }

    FakeAnswer tcp(const QByteArray& request)
    {
        if (request[7] == 0x06) {
            if (word(request, 8) >= readOnlyBelow)
                values[word(request, 8)] = word(request, 10);
            return {{request}};
        }
        const QByteArray data = dataFor(word(request, 8), word(request, 10));
        QByteArray answer = request.left(4);
        answer.append(char(0)).append(char(3 + data.size())).append(request[6]).append(char(3)).append(char(data.size()));
        return {{answer + data}};
    }

    FakeAnswer rtu(const QByteArray& request)
    {
        if (request[1] == 0x06) {
            if (word(request, 2) >= readOnlyBelow)
                values[word(request, 2)] = word(request, 4);
            return {{request}};
        }
        const QByteArray data = dataFor(word(request, 2), word(request, 4));
        return {{withCrc(request.left(2) + QByteArray(1, char(data.size())) + data)}};
    }
};

class GatewayLinkTest : public ::testing::Test {
protected:
    GatewayLinkTest()
    {
        settings.retryIntervalMs = 35; // not the old fixed 20 ms: the stored value is used
        tcp.open_ = true;
        serial.open_ = true;
        link.setMode(ConnectionMode::Tcp);
        regs.values[0] = 0x0201;
        regs.values[7] = 0x1234;
        tcp.peer.respond = [this](const QByteArray& r) { return regs.tcp(r); };
        serial.peer.respond = [this](const QByteArray& r) { return regs.rtu(r); };
    }

    std::vector<ms> pauses() const { return clock.sleeps(); }

    ManualClock clock;
    RecordingPrompts prompts;
    RecordingStatusLine status;
    TransactionCounter transactions;
    LinkSettingsRecord settings = LinkSettingsRecord::defaults();
    FakeTcpClient tcp;
    FakeSerialLine serial;
    Registers regs;
    GatewayLink link{LinkServices{clock, prompts, status, status, transactions}, settings, tcp, serial};
};

} // namespace

TEST_F(GatewayLinkTest, NoExchangeInModesNoneAndEditor)
{
    for (ConnectionMode mode : {ConnectionMode::None, ConnectionMode::Editor}) {
        link.setMode(mode);
        EXPECT_EQ(link.writeRegister(25, 1, true), int(mode));
        EXPECT_EQ(link.readRegister(7), int(mode));
        EXPECT_FALSE(link.readRegisterImage());
    }
    EXPECT_TRUE(tcp.peer.requests.empty());
    EXPECT_TRUE(status.entries.empty());
}

TEST_F(GatewayLinkTest, TcpReadUsesCounterTimeoutAndMailboxPause)
{
    settings.tcpTimeout = 120;
    EXPECT_EQ(link.readRegister(7), 0x1234);
    EXPECT_EQ(link.readRegister(24), 0);
    ASSERT_EQ(tcp.peer.requests.size(), 2u);
    EXPECT_EQ(tcp.peer.requests[0], modbus::tcpReadRequest(1, 1, 7));
    EXPECT_EQ(tcp.peer.requests[1], modbus::tcpReadRequest(2, 1, 24));
    EXPECT_EQ(tcp.peer.answerTimeouts[0], ms(120));
    EXPECT_EQ(pauses(), std::vector<ms>{ms(25)});
    EXPECT_EQ(status.flashes, 2);
    EXPECT_TRUE(status.entries.empty()); // a register holding 0 reads 0 without a message
}

// The fast reply poll paces the mailbox itself: its accesses skip the fixed 25 ms pauses and
// leave them in place for everyone else.
TEST_F(GatewayLinkTest, UnpacedMailboxAccessesSkipTheFixedPauses)
{
    EXPECT_EQ(link.writeRegisterUnpaced(25, 0xFE00, false), 1);
    EXPECT_EQ(link.tryReadRegisterUnpaced(24), std::optional<std::uint16_t>(0));
    EXPECT_TRUE(pauses().empty());
    EXPECT_EQ(link.writeRegister(25, 0xFE01, false), 1);
    EXPECT_EQ(link.readRegister(24), 0);
    EXPECT_EQ(pauses(), (std::vector<ms>{ms(25), ms(25)}));
}

TEST_F(GatewayLinkTest, TcpReadNeverTakesAWrongAnswer)
{
    const std::vector<std::function<FakeAnswer(const QByteArray&)>> peers = {
        [](const QByteArray&) { return FakeAnswer{}; },                                            // silence
        [](const QByteArray& r) {                                  // late answer to an earlier operation
            QByteArray late = hex("00 00 00 00 00 05 01 03 02 AB CD");
            late[1] = char(r[1] - 7);
            return FakeAnswer{{late}};
        },
        [](const QByteArray& r) { return FakeAnswer{{r.left(4) + hex("00 03 01 83 06")}}; },     // exception "busy"
        [](const QByteArray& r) { return FakeAnswer{{r.left(4) + hex("00 05 09 03 02 AB CD")}}; }, // other unit
    };
    for (const auto& peer : peers) {
        settings.retryCount = 2;
        tcp.peer.respond = peer;
        clock.clearSleeps();
        status.entries.clear();
        EXPECT_EQ(link.tryReadRegister(7), std::nullopt);
        EXPECT_EQ(pauses(), (std::vector<ms>{ms(35), ms(35)}));
        ASSERT_EQ(status.entries.size(), 1u);
        EXPECT_TRUE(status.entries[0].text.startsWith("Ошибка чтения TCP: шлюз")) << status.entries[0].text.toStdString();
        EXPECT_EQ(status.entries[0].colour, colours::Error);
    }
}

TEST_F(GatewayLinkTest, TcpReadAnswerInPiecesIsAssembled)
{
    tcp.peer.respond = [](const QByteArray& r) {
        return FakeAnswer{{r.left(3), hex("00 00 05 01"), hex("03 02 00 2A")}};
    };
    EXPECT_EQ(link.readRegister(3), 42);
}

TEST_F(GatewayLinkTest, PeerResetDropsToModeNoneWithItsMessage)
{
    ConnectionMode lost = ConnectionMode::None;
    link.onConnectionLost = [&](ConnectionMode m) { lost = m; };
    tcp.peer.respond = [](const QByteArray&) { return FakeAnswer{{}, true, LinkFailure::PeerClosed}; };
    EXPECT_EQ(link.readRegister(7), 0);
    EXPECT_EQ(tcp.peer.requests.size(), 1u); // no further attempt
    EXPECT_EQ(link.mode(), ConnectionMode::None);
    EXPECT_EQ(lost, ConnectionMode::Tcp);
    EXPECT_FALSE(tcp.isOpen());
    ASSERT_EQ(prompts.messages.size(), 1u);
    EXPECT_EQ(prompts.messages[0], (PromptMessage{"Соединение TCP разорвано. \r\nПожалуйста, восстановите соединение",
                                                  "Ошибка соединения TCP", PromptIcon::Error}));
    EXPECT_EQ(status.lastText(), "Ошибка чтения TCP: шлюз не отвечает");
}

TEST_F(GatewayLinkTest, TcpNotConnectedAndBadUnitId)
{
    tcp.open_ = false;
    EXPECT_EQ(link.readRegister(7), 0);
    EXPECT_EQ(status.lastText(), "Ошибка чтения TCP: шлюз не подключен");
    EXPECT_FALSE(link.readRegisterImage());
    EXPECT_EQ(status.entries.size(), 1u); // the block read says nothing when not connected

    tcp.open_ = true;
    link.setTcpUnitId(64);
    EXPECT_EQ(link.readRegister(7), 0);
    EXPECT_EQ(status.lastText(), "Ошибка соединения: проверьте SlaveID");
    EXPECT_EQ(link.writeRegister(7, 1, false), 0);
    EXPECT_FALSE(link.readRegisterImage());
    EXPECT_FALSE(link.probeDevice(64, GatewayLink::Carrier::Tcp));
    EXPECT_TRUE(tcp.peer.requests.empty());
    EXPECT_EQ(prompts.messages, (std::vector<PromptMessage>(2, PromptMessage{"Недопустимый SlaveID", {}, PromptIcon::None})));
}

TEST_F(GatewayLinkTest, TcpWriteEchoRules)
{
    EXPECT_EQ(link.writeRegister(25, 0xFE00, false), 1);
    EXPECT_EQ(regs.values[25], 0xFE00);
    EXPECT_EQ(pauses(), std::vector<ms>{ms(25)}); // after a confirmed write of register 25
    EXPECT_EQ(tcp.peer.answerTimeouts.back(), ms(500));

    tcp.peer.respond = [](const QByteArray& r) { return FakeAnswer{{r.left(5), r.mid(5)}}; }; // two parts
    EXPECT_EQ(link.writeRegister(7, 5, false), 1);

    settings.retryCount = 1;
    const std::vector<std::function<FakeAnswer(const QByteArray&)>> bad = {
        [](const QByteArray& r) { return FakeAnswer{{r + hex("00")}}; },          // echo plus a stray byte
        [](const QByteArray& r) { QByteArray e = r; e[1] = char(e[1] + 1); return FakeAnswer{{e}}; }, // other id
        [](const QByteArray& r) { return FakeAnswer{{r.left(4) + hex("00 03 01 86 04")}}; },           // exception
    };
    for (const auto& peer : bad) {
        tcp.peer.respond = peer;
        EXPECT_EQ(link.writeRegister(25, 1, false), 0);
        EXPECT_TRUE(status.lastText().startsWith("Ошибка записи в регистр #25")) << status.lastText().toStdString();
        EXPECT_EQ(status.entries.back().colour, colours::Error);
    }
}

TEST_F(GatewayLinkTest, TcpWriteVerificationReadsBackAndAFailedReadNeverConfirms)
{
    tcp.peer.respond = [this](const QByteArray& r) {
        if (r[7] == 0x06) {
            regs.tcp(r);
            return FakeAnswer{}; // no echo: the verification read decides
        }
        return regs.tcp(r);
    };
    EXPECT_EQ(link.writeRegister(9, 77, true), 1);
    EXPECT_EQ(regs.values[9], 77);

    settings.retryCount = 1;
    tcp.peer.respond = [](const QByteArray&) { return FakeAnswer{}; };
    EXPECT_EQ(link.writeRegister(9, 0, true), 0);
    EXPECT_EQ(status.lastText(), "Ошибка записи в регистр #9");
}

// A frame written with a single attempt: a missed echo waits the short estimate (the read-back
// decides), the read-back itself has every attempt (reading sends nothing to the bus), and the
// pause after the frame counts from when it was written.
TEST_F(GatewayLinkTest, ASingleAttemptWriteIsSettledByItsReadBack)
{
    ASSERT_EQ(link.readRegister(7), 0x1234); // something measured
    tcp.peer.answerTimeouts.clear();
    tcp.peer.requests.clear();
    clock.clearSleeps();
    int readBacks = 0;
    tcp.peer.respond = [&](const QByteArray& r) {
        const bool write = r[7] == 0x06;
        if (write)
            regs.tcp(r); // taken, but the echo is lost
        if (write || readBacks++ == 0) {
            clock.advance(tcp.peer.answerTimeouts.back());
            return FakeAnswer{};
        }
        return regs.tcp(r);
    };
    EXPECT_EQ(link.writeRegisterSingle(25, 0xFE10, true, true), 1);
    const auto writes = std::count_if(tcp.peer.requests.begin(), tcp.peer.requests.end(),
                                      [](const QByteArray& r) { return r[7] == 0x06; });
    EXPECT_EQ(writes, 1);
    EXPECT_EQ(tcp.peer.answerTimeouts, (std::vector<ms>{ms(5), ms(5), ms(10)}));
    // 5 ms echo, 5 ms lost read-back and the rest of the 35 ms retry interval counted from its
    // request: the 25 ms after the frame have passed.
    EXPECT_EQ(pauses(), (std::vector<ms>{ms(30)}));

    // With fixed timeouts the echo waits its 500 ms and the pause follows the confirmation.
    link.setFixedTimeouts(true);
    tcp.peer.answerTimeouts.clear();
    clock.clearSleeps();
    readBacks = 1;
    EXPECT_EQ(link.writeRegisterSingle(25, 0xFE11, true, true), 1);
    EXPECT_EQ(tcp.peer.answerTimeouts, (std::vector<ms>{ms(500), ms(500)}));
    EXPECT_EQ(pauses(), (std::vector<ms>{ms(25)}));
    EXPECT_TRUE(status.entries.empty());
}

TEST_F(GatewayLinkTest, SerialWriteAndReadInModesRtuAndUsb)
{
    settings.serialSendTimeoutMs = 300;
    settings.serialAnswerTimeoutMs = 1500;
    link.setRtuAddress(21);
    link.setMode(ConnectionMode::Rtu);
    EXPECT_EQ(link.writeRegister(25, 0x0190, false), 1);
    EXPECT_EQ(serial.peer.requests.back(), modbus::rtuWriteRequest(21, 25, 0x0190));
    EXPECT_EQ(serial.peer.sendTimeouts.back(), ms(300));
    EXPECT_EQ(serial.peer.answerTimeouts.back(), ms(1500));
    EXPECT_EQ(link.readRegister(7), 0x1234);
    EXPECT_EQ(status.flashes, 1); // the write's check lights it; a successful read does not

    link.setMode(ConnectionMode::Usb);
    EXPECT_EQ(link.readRegister(0), 0x0201);
    EXPECT_EQ(serial.peer.requests.back(), modbus::rtuReadRequest(GatewayLink::ProgrammerAddress, 0));

    settings.retryCount = 2;
    struct Case {
        ConnectionMode mode;
        const char* writeText;
    };
    for (const Case c : {Case{ConnectionMode::Rtu, "Ошибка записи в регистр #7 [RTU]"},
                         Case{ConnectionMode::Usb, "Ошибка записи в регистр #7 [USB]"}}) {
        link.setMode(c.mode);
        serial.peer.respond = [](const QByteArray& r) {
            QByteArray bad = r;
            bad[7] = char(bad[7] ^ 0xFF); // CRC error
            return FakeAnswer{{bad}};
        };
        clock.clearSleeps();
        EXPECT_EQ(link.writeRegister(7, 1, false), 0);
        EXPECT_EQ(status.lastText(), c.writeText);
        EXPECT_EQ(pauses(), (std::vector<ms>{ms(35), ms(35)}));
        serial.peer.respond = [](const QByteArray& r) { return FakeAnswer{{withCrc(r.left(1) + hex("83 06"))}}; };
        const int flashes = status.flashes;
        EXPECT_EQ(link.readRegister(7), 0);
        EXPECT_TRUE(status.lastText().startsWith("Ошибка чтения RTU:"));
        EXPECT_EQ(status.flashes, flashes + 2); // each sent but failed attempt (busy: tried again)
    }
}

TEST_F(GatewayLinkTest, BlockReadFillsTheImageOrKeepsIt)
{
    for (int i = 0; i < 64; ++i)
        regs.values[i] = static_cast<std::uint16_t>(i * 3);
    ASSERT_TRUE(link.readRegisterImage());
    EXPECT_EQ(link.image()[63], 189);
    const RegisterImage before = link.image();

    settings.retryCount = 1;
    tcp.peer.respond = [this](const QByteArray& r) {
        FakeAnswer a = regs.tcp(r);
        a.pieces[0] += hex("00"); // 138 bytes: never accepted
        return a;
    };
    regs.values[5] = 999;
    EXPECT_FALSE(link.readRegisterImage());
    EXPECT_EQ(link.image(), before);
    EXPECT_EQ(status.lastText(), "Ошибка TCP: Не удалось обновить сведения о шлюзе");

    link.setMode(ConnectionMode::Rtu);
    ASSERT_TRUE(link.readRegisterImage());
    EXPECT_EQ(link.image()[5], 999);
    link.setMode(ConnectionMode::Usb);
    serial.peer.respond = [](const QByteArray&) { return FakeAnswer{{}, false}; }; // never leaves
    EXPECT_FALSE(link.readRegisterImage());
    EXPECT_EQ(status.lastText(), "Ошибка USB: Не удалось обновить сведения об устройстве");
    link.setMode(ConnectionMode::Rtu);
    EXPECT_FALSE(link.readRegisterImage());
    EXPECT_EQ(status.lastText(), "Ошибка RTU: Не удалось обновить сведения об устройстве");
}

TEST_F(GatewayLinkTest, ProbeRules)
{
    settings.tcpTimeout = 123;
    regs.values[0] = 0x7777; // any device type answers a TCP probe
    EXPECT_TRUE(link.probeDevice(5, GatewayLink::Carrier::Tcp));
    EXPECT_EQ(link.deviceType(), 0x7777);
    EXPECT_EQ(tcp.peer.requests.back(), modbus::tcpReadRequest(1, 5, 0));
    EXPECT_EQ(tcp.peer.answerTimeouts.back(), ms(120));

    settings.retryCount = 5;
    tcp.peer.respond = [](const QByteArray&) { return FakeAnswer{}; };
    EXPECT_FALSE(link.probeDevice(5, GatewayLink::Carrier::Tcp));
    EXPECT_EQ(tcp.peer.requests.size(), 6u);
    EXPECT_TRUE(pauses().empty());
    EXPECT_EQ(link.deviceType(), 0x7777); // unchanged by a failed probe

    serial.peer.respond = [](const QByteArray&) { return FakeAnswer{}; };
    EXPECT_FALSE(link.probeDevice(1, GatewayLink::Carrier::Serial));
    EXPECT_EQ(serial.peer.requests.size(), 3u); // three attempts whatever the retry count
    EXPECT_EQ(pauses(), (std::vector<ms>{ms(200), ms(200), ms(200)}));
    serial.peer.respond = [this](const QByteArray& r) { return regs.rtu(r); };
    regs.values[0] = 0x0301;
    EXPECT_TRUE(link.probeDevice(1, GatewayLink::Carrier::Serial));
    EXPECT_EQ(link.deviceType(), 0x0301);
    EXPECT_EQ(status.flashes, 0); // the probe never lights the indicator
    EXPECT_TRUE(status.entries.empty());
}

TEST_F(GatewayLinkTest, SerialDeviceLostEndsTheOperationAndTheMode)
{
    ConnectionMode lost = ConnectionMode::None;
    link.onConnectionLost = [&](ConnectionMode m) { lost = m; };
    link.setMode(ConnectionMode::Usb);
    serial.peer.respond = [](const QByteArray&) { return FakeAnswer{{}, true, LinkFailure::DeviceLost}; };
    EXPECT_EQ(link.readRegister(7), 0);
    EXPECT_EQ(serial.peer.requests.size(), 1u);
    EXPECT_EQ(link.mode(), ConnectionMode::None);
    EXPECT_EQ(lost, ConnectionMode::Usb);
    EXPECT_EQ(status.lastText(), "Ошибка чтения RTU: шлюз не отвечает");
}

TEST_F(GatewayLinkTest, VerifiedWritesReadBackOverEveryCarrier)
{
    // Register 0 is the device type: the gateway echoes a write but keeps its value, so only the
    // read-back can tell that the write did not take.
    regs.readOnlyBelow = 7;
    settings.retryCount = 2;
    link.setRtuAddress(21);
    struct Case {
        ConnectionMode mode;
        const char* failure;
    };
    for (const Case c : {Case{ConnectionMode::Tcp, "Ошибка записи в регистр #0"},
                         Case{ConnectionMode::Rtu, "Ошибка записи в регистр #0 [RTU]"},
                         Case{ConnectionMode::Usb, "Ошибка записи в регистр #0 [USB]"}}) {
        SCOPED_TRACE(int(c.mode));
        link.setMode(c.mode);
        status.entries.clear();
        EXPECT_EQ(link.writeRegister(0, 5, false), 1); // the echo alone is taken as it stands
        EXPECT_EQ(link.writeRegister(0, 5, true), 0);
        EXPECT_EQ(status.lastText(), c.failure);
        EXPECT_EQ(regs.values[0], 0x0201);
        EXPECT_EQ(link.writeRegister(9, 77, true), 1);
        EXPECT_EQ(regs.values[9], 77);
    }
    // Over the serial line the write is followed by the read of the same register.
    const std::vector<QByteArray>& sent = serial.peer.requests;
    ASSERT_GE(sent.size(), 2u);
    EXPECT_EQ(sent[sent.size() - 2], modbus::rtuWriteRequest(GatewayLink::ProgrammerAddress, 9, 77));
    EXPECT_EQ(sent.back(), modbus::rtuReadRequest(GatewayLink::ProgrammerAddress, 9));
}

TEST_F(GatewayLinkTest, AnIdleConnectionDroppedByThePeerIsNoticedByTheNextOperation)
{
    std::vector<ConnectionMode> lost;
    link.onConnectionLost = [&](ConnectionMode m) { lost.push_back(m); };
    const std::vector<std::pair<const char*, std::function<bool()>>> operations = {
        {"write", [this] { return link.writeRegister(7, 1, false) == 1; }},
        {"verified write", [this] { return link.writeRegister(7, 1, true) == 1; }},
        {"read", [this] { return link.tryReadRegister(7).has_value(); }},
        {"image", [this] { return link.readRegisterImage(); }},
    };
    for (const auto& [name, operation] : operations) {
        SCOPED_TRACE(name);
        link.setMode(ConnectionMode::Tcp);
        tcp.open_ = false;
        tcp.lost = LinkFailure::PeerClosed; // the peer closed the socket while nothing was sent
        prompts.messages.clear();
        lost.clear();
        clock.clearSleeps();
        const std::size_t requests = tcp.peer.requests.size();
        EXPECT_FALSE(operation());
        EXPECT_EQ(link.mode(), ConnectionMode::None);
        EXPECT_EQ(lost, std::vector<ConnectionMode>{ConnectionMode::Tcp});
        EXPECT_EQ(tcp.peer.requests.size(), requests); // nothing sent, no silent retries
        EXPECT_TRUE(pauses().empty());
        ASSERT_EQ(prompts.messages.size(), 1u);
        EXPECT_EQ(prompts.messages[0].text, "Соединение TCP разорвано. \r\nПожалуйста, восстановите соединение");
        EXPECT_EQ(status.entries.back().colour, colours::Error);
    }
}

TEST_F(GatewayLinkTest, ModbusExceptionsAreReportedWithTheirCode)
{
    settings.retryCount = 3;
    link.setRtuAddress(21);
    const auto tcpException = [](std::uint8_t code) {
        return [code](const QByteArray& r) {
            return FakeAnswer{{r.left(4) + hex("00 03") + r.mid(6, 1) + QByteArray(1, char(r[7] | 0x80)) + QByteArray(1, char(code))}};
        };
    };
    const auto rtuException = [](std::uint8_t code) {
        return [code](const QByteArray& r) {
            return FakeAnswer{{withCrc(r.left(1) + QByteArray(1, char(r[1] | 0x80)) + QByteArray(1, char(code)))}};
        };
    };
    struct Case {
        const char* name;
        ConnectionMode mode;
        std::function<bool()> operation;
        const char* text;
    };
    const Case cases[] = {
        {"tcp read", ConnectionMode::Tcp, [this] { return link.tryReadRegister(7).has_value(); },
         "Ошибка чтения TCP: шлюз ответил исключением Modbus 02 (недопустимый адрес данных)"},
        {"tcp write", ConnectionMode::Tcp, [this] { return link.writeRegister(7, 1, true) == 1; },
         "Ошибка записи в регистр #7: шлюз ответил исключением Modbus 02 (недопустимый адрес данных)"},
        {"tcp image", ConnectionMode::Tcp, [this] { return link.readRegisterImage(); },
         "Ошибка TCP: Не удалось обновить сведения о шлюзе: шлюз ответил исключением Modbus 02 (недопустимый адрес данных)"},
        {"rtu read", ConnectionMode::Rtu, [this] { return link.tryReadRegister(7).has_value(); },
         "Ошибка чтения RTU: шлюз ответил исключением Modbus 02 (недопустимый адрес данных)"},
        {"rtu write", ConnectionMode::Rtu, [this] { return link.writeRegister(7, 1, false) == 1; },
         "Ошибка записи в регистр #7 [RTU]: шлюз ответил исключением Modbus 02 (недопустимый адрес данных)"},
        {"usb image", ConnectionMode::Usb, [this] { return link.readRegisterImage(); },
         "Ошибка USB: Не удалось обновить сведения об устройстве: шлюз ответил исключением Modbus 02 (недопустимый адрес данных)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        link.setMode(c.mode);
        tcp.peer.respond = tcpException(2);
        serial.peer.respond = rtuException(2);
        tcp.peer.requests.clear();
        serial.peer.requests.clear();
        EXPECT_FALSE(c.operation());
        EXPECT_EQ(status.lastText(), c.text);
        // The refusal is final: asking again would get the same answer.
        EXPECT_EQ(tcp.peer.requests.size() + serial.peer.requests.size(), 1u);
    }
    // "Busy" is worth the next attempt.
    link.setMode(ConnectionMode::Tcp);
    tcp.peer.respond = tcpException(6);
    tcp.peer.requests.clear();
    EXPECT_FALSE(link.tryReadRegister(7).has_value());
    EXPECT_EQ(tcp.peer.requests.size(), 3u);
    EXPECT_EQ(status.lastText(), "Ошибка чтения TCP: шлюз ответил исключением Modbus 06 (устройство занято)");
}

// Reads wait what the measured round trips call for: the ceiling until something was measured,
// then the floor, doubled after an unanswered attempt, and the ceiling after the last request
// (a slow answer is not a lost one).
TEST_F(GatewayLinkTest, TcpWaitsFollowTheMeasuredRoundTrips)
{
    settings.tcpTimeout = 300;
    settings.retryCount = 3;
    EXPECT_EQ(link.readRegister(7), 0x1234);
    EXPECT_EQ(link.tcpRoundTrip().smoothed(), Microseconds(100));
    int calls = 0;
    tcp.peer.respond = [&](const QByteArray& r) { return ++calls < 3 ? FakeAnswer{} : regs.tcp(r); };
    EXPECT_EQ(link.readRegister(7), 0x1234);
    EXPECT_EQ(tcp.peer.answerTimeouts, (std::vector<ms>{ms(300), ms(5), ms(10), ms(300)}));

    tcp.peer.answerTimeouts.clear();
    tcp.peer.respond = [this](const QByteArray& r) { return regs.tcp(r); };
    ASSERT_TRUE(link.readRegisterImage()); // the block read: the same estimate below its 500 ms
    link.setFixedTimeouts(true);
    ASSERT_TRUE(link.readRegisterImage());
    EXPECT_EQ(link.readRegister(7), 0x1234);
    EXPECT_EQ(tcp.peer.answerTimeouts, (std::vector<ms>{ms(5), ms(500), ms(300)}));

    link.setFixedTimeouts(false);
    link.setTcpEndpoint("127.0.0.1", 502); // a new connection measures afresh
    EXPECT_FALSE(link.tcpRoundTrip().hasSample());
}

// A late answer to an earlier attempt is told by its transaction id and skipped, for every kind
// of request; the answer to this attempt behind it is taken.
TEST_F(GatewayLinkTest, LateAnswersAreSkippedByTransactionId)
{
    settings.retryCount = 2;
    for (int i = 0; i < 64; ++i)
        regs.values[i] = static_cast<std::uint16_t>(i + 100);
    QByteArray previous;
    tcp.peer.respond = [&](const QByteArray& r) {
        FakeAnswer a = regs.tcp(r);
        if (previous.isEmpty()) {
            previous = a.pieces[0];
            return FakeAnswer{}; // the first answer is late ...
        }
        a.pieces.insert(a.pieces.begin(), previous); // ... and arrives before the second
        previous.clear();
        return a;
    };
    struct Case {
        const char* name;
        std::function<bool()> operation;
    };
    const Case cases[] = {
        {"read", [&] { return link.tryReadRegister(7) == std::optional<std::uint16_t>(107); }},
        {"write", [&] { return link.writeRegister(9, 5, false) == 1; }},
        {"block", [&] { return link.readRegisterImage() && link.image()[63] == 163; }},
    };
    for (const Case& c : cases) {
        tcp.peer.requests.clear();
        EXPECT_TRUE(c.operation()) << c.name;
        EXPECT_EQ(tcp.peer.requests.size(), 2u) << c.name;
    }
    EXPECT_TRUE(status.entries.empty());
}

// Register 25 carries DALI frames: a slow or lost echo never makes the link send one more often
// than with fixed timeouts. With verification the read-back settles a missed echo; without it
// the echo keeps its full fixed wait.
TEST_F(GatewayLinkTest, AForwardFrameIsNotSentMoreOftenThanWithFixedTimeouts)
{
    settings.retryCount = 3;
    ASSERT_EQ(link.readRegister(7), 0x1234); // something measured: waits are short now
    struct Case {
        const char* name;
        bool verify;
        bool applied;        // the gateway took the write (only its echo is lost)
        int writes;          // writes of register 25 sent
        int result;
        ms firstWait;
    };
    const Case cases[] = {
        {"verified, echo lost", true, true, 1, 1, ms(5)},
        {"verified, request lost", true, false, 3, 0, ms(5)},
        {"unverified, echo lost", false, true, 3, 0, ms(500)},
    };
    std::uint16_t frame = 0xFE10;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        regs.values[25] = 0;
        ++frame; // each case its own frame: a repeat of the frame before is confirmed only by its echo
        tcp.peer.requests.clear();
        tcp.peer.answerTimeouts.clear();
        tcp.peer.respond = [&](const QByteArray& r) {
            if (r[7] == 0x06) {
                if (c.applied)
                    regs.tcp(r);
                return FakeAnswer{};
            }
            return regs.tcp(r);
        };
        EXPECT_EQ(link.writeRegister(25, frame, c.verify), c.result);
        const auto writes = std::count_if(tcp.peer.requests.begin(), tcp.peer.requests.end(),
                                          [](const QByteArray& r) { return r[7] == 0x06; });
        EXPECT_EQ(writes, c.writes);
        EXPECT_EQ(tcp.peer.answerTimeouts.front(), c.firstWait);
    }
}

// A gateway that turned slow: the answer to an earlier attempt of the same read, write or block
// read comes while a retry waits (or before it, and is kept), and answers the operation; the
// slow round trip is measured from that attempt's request.
TEST_F(GatewayLinkTest, ASlowAnswerToAnEarlierAttemptAnswersTheOperation)
{
    settings.retryCount = 3;
    settings.tcpTimeout = 500;
    for (int i = 0; i < 64; ++i)
        regs.values[i] = static_cast<std::uint16_t>(i + 100);
    ASSERT_EQ(link.readRegister(7), 107); // fast at first: the next waits are short
    struct Case {
        const char* name;
        int answeredAttempt; // 1-based attempt whose exchange sees the first attempt's answer
        std::function<bool()> operation;
    };
    const Case cases[] = {
        {"read, during the second attempt", 2, [&] { return link.tryReadRegister(9) == std::optional<std::uint16_t>(109); }},
        {"read, during the last attempt", 3, [&] { return link.tryReadRegister(9) == std::optional<std::uint16_t>(109); }},
        {"verified write of register 25", 2, [&] { return link.writeRegister(25, 0x0B03, true) == 1; }},
        {"block", 3, [&] { return link.readRegisterImage() && link.image()[63] == 163; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<QByteArray> answers;
        tcp.peer.requests.clear();
        tcp.peer.answerTimeouts.clear();
        tcp.pendingInputs.clear();
        int calls = 0;
        tcp.peer.respond = [&](const QByteArray& r) {
            answers.push_back(regs.tcp(r).pieces[0]);
            ++calls;
            if (r[7] == 0x06 || calls > c.answeredAttempt)
                return regs.tcp(r); // the read-back of a write, and whatever follows
            clock.advance(ms(calls == c.answeredAttempt ? 140 : 10));
            if (calls < c.answeredAttempt)
                return FakeAnswer{};
            return FakeAnswer{{answers.front()}}; // only the first attempt's answer, late
        };
        if (std::string(c.name).find("write") != std::string::npos) {
            // The write's echo is slow; the read-back's first answer comes during its second attempt.
            tcp.peer.respond = [&](const QByteArray& r) {
                if (r[7] == 0x06) {
                    regs.tcp(r);
                    return FakeAnswer{};
                }
                answers.push_back(regs.tcp(r).pieces[0]);
                if (answers.size() == 1)
                    return FakeAnswer{};
                clock.advance(ms(140));
                return FakeAnswer{{answers.front()}};
            };
        }
        EXPECT_TRUE(c.operation());
        const auto writes = std::count_if(tcp.peer.requests.begin(), tcp.peer.requests.end(),
                                          [](const QByteArray& r) { return r[7] == 0x06; });
        EXPECT_LE(writes, 1); // the frame went out once
        // Retries keep what came before them; a new operation drops it.
        ASSERT_FALSE(tcp.pendingInputs.empty());
        EXPECT_EQ(tcp.pendingInputs.front(), PendingInput::Drop);
        if (tcp.pendingInputs.size() > 1) {
            EXPECT_EQ(tcp.pendingInputs.back(), PendingInput::Keep);
        }
        EXPECT_GE(link.tcpRoundTrip().smoothed(), Microseconds(10000)); // the slow answer was measured
    }
    EXPECT_TRUE(status.entries.empty());
}

// An operation gives up only the whole timeout after its last request; with the default three
// attempts a read that gets no answer at all waits the early retries' estimates and the ceiling.
TEST_F(GatewayLinkTest, AnUnansweredReadWaitsTheTimeoutAfterItsLastRequest)
{
    settings.retryCount = 3;
    settings.tcpTimeout = 400;
    ASSERT_EQ(link.readRegister(7), 0x1234);
    tcp.peer.answerTimeouts.clear();
    tcp.peer.respond = [](const QByteArray&) { return FakeAnswer{}; };
    EXPECT_EQ(link.tryReadRegister(7), std::nullopt);
    EXPECT_EQ(tcp.peer.answerTimeouts, (std::vector<ms>{ms(5), ms(10), ms(400)}));
    // and so does the next one: nothing is cut shorter after a failure either
    tcp.peer.answerTimeouts.clear();
    EXPECT_EQ(link.tryReadRegister(7), std::nullopt);
    EXPECT_EQ(tcp.peer.answerTimeouts.back(), ms(400));
}

// Over RTU an answer does not say which request it answers; the answer to the attempt before that
// came during the drain is the answer to the same read, and no retry goes out for it. Afterwards
// the link lets the other attempts' answers come before the next request.
TEST_F(GatewayLinkTest, ASlowSerialAnswerIsTakenAfterTheDrain)
{
    link.setMode(ConnectionMode::Rtu);
    settings.retryCount = 3;
    int calls = 0;
    serial.peer.respond = [&](const QByteArray& r) {
        if (++calls == 1) {
            clock.advance(ms(30));
            serial.lateBytes = regs.rtu(r).pieces[0]; // comes after the attempt gave up
            return FakeAnswer{};
        }
        return regs.rtu(r);
    };
    EXPECT_EQ(link.readRegister(7), 0x1234);
    EXPECT_EQ(serial.peer.requests.size(), 1u);
    EXPECT_TRUE(status.entries.empty());
}

// A DALI frame over the serial carriers is confirmed by its echo alone, which has the whole
// answer wait: no read-back of register 25 (other registers are still read back).
TEST_F(GatewayLinkTest, SerialForwardFramesGoByTheirEcho)
{
    link.setMode(ConnectionMode::Rtu);
    settings.serialAnswerTimeoutMs = 1500;
    ASSERT_EQ(link.readRegister(7), 0x1234); // something measured
    serial.peer.requests.clear();
    serial.peer.answerTimeouts.clear();
    EXPECT_EQ(link.writeRegister(25, 0x0B03, true), 1);
    ASSERT_EQ(serial.peer.requests.size(), 1u);
    EXPECT_EQ(serial.peer.answerTimeouts[0], ms(1500));
    EXPECT_EQ(link.writeRegister(9, 4, true), 1);
    EXPECT_EQ(serial.peer.requests.size(), 3u); // the write of register 9 and its read-back
}

// The copies of a pair: one attempt each, confirmed by the echo, timed by the span in which the
// gateway took the frame; the register is read back once for the pair over TCP, never over RTU.
TEST_F(GatewayLinkTest, PairCopiesAreConfirmedByTheirEchoAndTimed)
{
    ASSERT_EQ(link.readRegister(7), 0x1234);
    tcp.peer.requests.clear();
    tcp.peer.respond = [&](const QByteArray& r) {
        clock.advance(ms(40));
        FakeAnswer a = regs.tcp(r);
        a.roundTrip = Microseconds(40000);
        return a;
    };
    const ms start = clock.now();
    const RegisterAccess::CopyWrite copy = link.writeRegisterCopy(25, 0x0B2A, true);
    EXPECT_EQ(copy.outcome, RegisterAccess::CopyWrite::Outcome::Echoed);
    EXPECT_EQ(copy.earliest, start);
    EXPECT_EQ(copy.latest, start + ms(40));
    EXPECT_EQ(copy.roundTrip, ms(40));
    EXPECT_EQ(tcp.peer.requests.size(), 1u); // no read-back of the copy
    EXPECT_TRUE(link.confirmCopies(25, 0x0B2A));
    EXPECT_EQ(tcp.peer.requests.size(), 2u);
    EXPECT_TRUE(clock.sleeps().empty()); // the 25 ms counted from the write have passed

    // No echo: one request, whether the gateway took it is unknown.
    tcp.peer.requests.clear();
    tcp.peer.respond = [](const QByteArray&) { return FakeAnswer{}; };
    EXPECT_EQ(link.writeRegisterCopy(25, 0x0B2A, true).outcome, RegisterAccess::CopyWrite::Outcome::Unknown);
    EXPECT_EQ(tcp.peer.requests.size(), 1u);

    // RTU at 9600 baud: the gateway took the frame after the 8 request bytes (9.2 ms) and before
    // its echo's 8 bytes.
    link.setMode(ConnectionMode::Rtu);
    link.setSerialBaudRate(9600);
    serial.peer.respond = [&](const QByteArray& r) {
        FakeAnswer a = regs.rtu(r);
        a.roundTrip = Microseconds(60000);
        return a;
    };
    const ms began = clock.now();
    const RegisterAccess::CopyWrite rtu = link.writeRegisterCopy(25, 0x0B2A, true);
    EXPECT_EQ(rtu.outcome, RegisterAccess::CopyWrite::Outcome::Echoed);
    EXPECT_EQ(rtu.earliest, began + ms(9));
    EXPECT_EQ(rtu.latest, began + ms(51));
    serial.peer.requests.clear();
    EXPECT_TRUE(link.confirmCopies(25, 0x0B2A));
    EXPECT_TRUE(serial.peer.requests.empty());
}

// Register 25 reads back the same when a frame repeats the one before and its request is lost:
// such a write is confirmed only by its echo, over every carrier, so that neither the second copy
// of a pair nor a repeated READ MEMORY LOCATION is taken as sent when it never arrived.
TEST_F(GatewayLinkTest, ARepeatedForwardFrameNeedsItsEcho)
{
    settings.retryCount = 2;
    link.setRtuAddress(21);
    for (const ConnectionMode mode : {ConnectionMode::Tcp, ConnectionMode::Rtu}) {
        SCOPED_TRACE(int(mode));
        link.setMode(mode);
        bool loseRequests = false;
        tcp.peer.respond = [&](const QByteArray& r) {
            return loseRequests && r[7] == 0x06 ? FakeAnswer{} : regs.tcp(r);
        };
        serial.peer.respond = [&](const QByteArray& r) {
            return loseRequests && r[1] == 0x06 ? FakeAnswer{} : regs.rtu(r);
        };
        EXPECT_EQ(link.writeRegister(25, 0x0B2A, true), 1);
        loseRequests = true;
        EXPECT_EQ(link.writeRegister(25, 0x0B2A, true), 0) << "the read-back shows the first copy";
        // A new frame whose request is lost is not confirmed by the read-back either.
        EXPECT_EQ(link.writeRegister(25, 0xA3C8, true), 0);
        loseRequests = false;
        EXPECT_EQ(link.writeRegister(25, 0x0B2A, true), 1); // echoed
        EXPECT_EQ(link.writeRegister(25, 0xA3C9, true), 1);
        // Another register is still settled by its read-back.
        loseRequests = true;
        regs.values[9] = 77;
        EXPECT_EQ(link.writeRegister(9, 77, true), 1);
    }
}

// A connection the peer reset is reopened once; only when that fails is it lost.
TEST_F(GatewayLinkTest, AResetConnectionIsReopenedOnce)
{
    link.setTcpEndpoint("127.0.0.1", 1502);
    std::vector<ConnectionMode> lost;
    link.onConnectionLost = [&](ConnectionMode m) { lost.push_back(m); };
    int resets = 1;
    tcp.peer.respond = [&](const QByteArray& r) {
        if (resets > 0) {
            --resets;
            return FakeAnswer{{}, true, LinkFailure::PeerClosed};
        }
        return regs.tcp(r);
    };
    EXPECT_EQ(link.readRegister(7), 0x1234);
    EXPECT_EQ(tcp.connects, 1);
    EXPECT_EQ(tcp.host, "127.0.0.1");
    EXPECT_EQ(tcp.port, 1502);
    EXPECT_EQ(link.mode(), ConnectionMode::Tcp);
    EXPECT_TRUE(prompts.messages.empty());
    EXPECT_EQ(status.lastText(), "Соединение TCP восстановлено");

    // An unverified write cut by the reset is not sent again: the gateway may have taken it.
    resets = 1;
    tcp.peer.requests.clear();
    EXPECT_EQ(link.writeRegister(25, 0xFE00, false), 0);
    EXPECT_EQ(tcp.peer.requests.size(), 1u);
    EXPECT_EQ(link.mode(), ConnectionMode::Tcp);
    // A verified one is settled by reading it back.
    resets = 1;
    EXPECT_EQ(link.writeRegister(9, 4, true), 1);

    // Reset again on the reopened connection: the connection-lost path, with one reopening.
    resets = 2;
    EXPECT_EQ(link.readRegister(7), 0);
    EXPECT_EQ(link.mode(), ConnectionMode::None);
    EXPECT_EQ(lost, std::vector<ConnectionMode>{ConnectionMode::Tcp});
    ASSERT_EQ(prompts.messages.size(), 1u);
    EXPECT_EQ(prompts.messages[0].caption, "Ошибка соединения TCP");

    // Reopening refused (the idle connection was dropped): lost at once, nothing sent.
    link.setMode(ConnectionMode::Tcp);
    tcp.open_ = false;
    tcp.lost = LinkFailure::PeerClosed;
    tcp.outcome = ConnectOutcome::Refused;
    tcp.peer.requests.clear();
    const int connects = tcp.connects;
    EXPECT_EQ(link.readRegister(7), 0);
    EXPECT_EQ(tcp.connects, connects + 1);
    EXPECT_TRUE(tcp.peer.requests.empty());
    EXPECT_EQ(link.mode(), ConnectionMode::None);
    EXPECT_EQ(prompts.messages.size(), 2u);
}

// Over the serial line the floor is the frame time at the baud rate plus the gateway's answer
// delay (register 23) and a margin; the line is drained before every retry, and only first
// attempts are measured (an RTU answer has no transaction id).
TEST_F(GatewayLinkTest, SerialWaitsAndDrains)
{
    link.setMode(ConnectionMode::Rtu);
    link.setSerialBaudRate(9600);
    settings.serialAnswerTimeoutMs = 1000;
    settings.retryCount = 3;
    link.image()[23] = 20;
    serial.peer.respond = [this](const QByteArray& r) {
        FakeAnswer a = regs.rtu(r);
        a.roundTrip = Microseconds(16000 + 21000); // 15 bytes at 9600 baud, plus 21 ms
        return a;
    };
    EXPECT_EQ(link.readRegister(7), 0x1234);
    EXPECT_EQ(link.serialRoundTrip().smoothed(), Microseconds(37000 - 17188));
    int calls = 0;
    serial.peer.respond = [&](const QByteArray& r) { return ++calls == 2 ? regs.rtu(r) : FakeAnswer{}; };
    serial.peer.answerTimeouts.clear();
    EXPECT_EQ(link.readRegister(7), 0x1234);
    // 17.188 ms of frames + 19.812 + 4 * 9.906 ms: 77 ms; doubled for the second attempt.
    EXPECT_EQ(serial.peer.answerTimeouts, (std::vector<ms>{ms(77), ms(154)}));
    ASSERT_EQ(serial.drains.size(), 1u);
    EXPECT_EQ(serial.drains[0], std::make_pair(ms(18 + 20 + 5), ms(1000))); // frames, register 23, margin
    EXPECT_EQ(link.serialRoundTrip().smoothed(), Microseconds(37000 - 17188)); // the retry is not measured

    link.setMode(ConnectionMode::Usb); // the programmer has no answer delay
    serial.drains.clear();
    calls = 0;
    EXPECT_EQ(link.readRegister(7), 0x1234);
    ASSERT_EQ(serial.drains.size(), 1u);
    EXPECT_EQ(serial.drains[0].first, ms(18 + 5));
}

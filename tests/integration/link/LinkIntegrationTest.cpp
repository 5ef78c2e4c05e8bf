// The link against brisa-gateway-sim on 127.0.0.1: TCP, RTU over its pseudo-terminal, USB over
// the programmer's pseudo-terminal, and the fault cases.
#include "SimProcess.h"
#include "core/link/ConnectionManager.h"
#include "core/link/QtTransports.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTcpServer>

#include <thread>

using namespace brisa;
using brisa::test::SimProcess;

namespace {

class LinkIntegration : public ::testing::Test {
protected:
    LinkIntegration()
    {
        settings = LinkSettingsRecord::defaults();
        settings.retryCount = 2;
        settings.tcpTimeout = 60;
        settings.serialAnswerTimeoutMs = 300;
        manager.enumeratePorts = [] { return QStringList(); };
    }

    ConnectionInputs tcpInputs(quint16 port) const
    {
        ConnectionInputs in;
        in.ip = {127, 0, 0, 1};
        in.tcpPort = port;
        in.tcpUnitId = 1;
        return in;
    }

    QTemporaryDir dir;
    SystemClock clock;
    RecordingPrompts prompts;
    RecordingStatusLine status;
    TransactionCounter transactions;
    LinkSettingsRecord settings;
    LinkSettingsFile file{prompts, QStringList{dir.filePath("config.dat")}};
    QtTcpClient tcp;
    QtSerialLine serial;
    LinkServices services{clock, prompts, status, status, transactions};
    GatewayLink link{services, settings, tcp, serial};
    ConnectionManager manager{services, settings, file, link, tcp, serial};
};

SimProcess gatewaySim()
{
    return SimProcess({"--tcp-port", "0", "--no-monitor", "--timing", "instant"});
}

} // namespace

TEST_F(LinkIntegration, TcpIdentifyReadWriteAndBlockRead)
{
    SimProcess sim = gatewaySim();
    ASSERT_TRUE(sim.ready()) << sim.readyLine.toStdString();
    ASSERT_EQ(manager.connectTcp(tcpInputs(sim.tcpPort)), ConnectionMode::Tcp) << prompts.messages.size();
    EXPECT_EQ(link.deviceType(), 0x0201);
    EXPECT_EQ(link.readRegister(0), 0x0201);
    EXPECT_EQ(link.writeRegister(7, 4242, true), 1);
    EXPECT_EQ(link.readRegister(7), 4242);
    ASSERT_TRUE(link.readRegisterImage());
    EXPECT_EQ(link.image()[0], 0x0201);
    EXPECT_EQ(link.image()[7], 4242);
    EXPECT_TRUE(prompts.messages.empty());
}

TEST_F(LinkIntegration, RtuOverThePseudoTerminal)
{
    const QString path = dir.filePath("rtu");
    SimProcess sim({"--no-tcp", "--no-monitor", "--rtu", path, "--timing", "instant"});
    ASSERT_TRUE(sim.ready()) << sim.readyLine.toStdString();
    ConnectionInputs in;
    in.rtuPort = sim.rtuPath;
    in.rtuAddress = 21;
    ASSERT_EQ(manager.connectRtu(in), ConnectionMode::Rtu) << (prompts.messages.empty() ? "" : prompts.messages[0].text.toStdString());
    EXPECT_EQ(link.readRegister(0), 0x0201);
    EXPECT_EQ(link.writeRegister(7, 77, false), 1);
    EXPECT_EQ(link.readRegister(7), 77);
    ASSERT_TRUE(link.readRegisterImage());
    EXPECT_EQ(link.image()[7], 77);

    // A corrupted CRC is a failed attempt, then the failure text; the next clean answer is taken.
    EXPECT_EQ(sim.command("corrupt-crc on"), "ok");
    EXPECT_EQ(link.tryReadRegister(7), std::nullopt);
    EXPECT_EQ(status.lastText(), "Ошибка чтения RTU: шлюз не отвечает");
    EXPECT_EQ(sim.command("corrupt-crc off"), "ok");
    EXPECT_EQ(link.readRegister(7), 77);

    // An exception answer (register outside the map) fails at once in each attempt.
    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(link.tryReadRegister(100), std::nullopt);
    EXPECT_LT(timer.elapsed(), 250); // not the 2 x 300 ms answer timeout
    EXPECT_EQ(link.readRegister(7), 77);
}

TEST_F(LinkIntegration, UsbToTheProgrammerAndTheDeviceDisappearing)
{
    const QString path = dir.filePath("usb");
    auto sim = std::make_unique<SimProcess>(QStringList{"--programmer", "--rtu", path, "--timing", "instant"});
    ASSERT_TRUE(sim->ready()) << sim->readyLine.toStdString();
    ConnectionInputs in;
    in.usbPort = sim->rtuPath;
    ASSERT_EQ(manager.connectUsb(in), ConnectionMode::Usb);
    EXPECT_EQ(link.deviceType(), 0x0301);
    EXPECT_EQ(link.readRegister(0), 0x0301);

    sim.reset(); // the pseudo-terminal goes away
    EXPECT_EQ(link.tryReadRegister(0), std::nullopt);
    EXPECT_EQ(status.lastText(), "Ошибка чтения RTU: шлюз не отвечает");
    EXPECT_EQ(link.mode(), ConnectionMode::None);
    EXPECT_FALSE(serial.isOpen());
    EXPECT_EQ(link.readRegister(0), 0); // mode none: no exchange, never a hang
}

TEST_F(LinkIntegration, TcpFaults)
{
    SimProcess sim = gatewaySim();
    ASSERT_TRUE(sim.ready());
    ASSERT_EQ(manager.connectTcp(tcpInputs(sim.tcpPort)), ConnectionMode::Tcp);
    ASSERT_EQ(sim.command("set 7 111"), "ok");
    ASSERT_EQ(sim.command("set 8 222"), "ok");

    // Dropped answers: every attempt, then the failure text.
    EXPECT_EQ(sim.command("drop 1"), "ok");
    EXPECT_EQ(link.tryReadRegister(7), std::nullopt);
    EXPECT_EQ(status.lastText(), "Ошибка чтения TCP: шлюз не отвечает");
    EXPECT_EQ(link.writeRegister(7, 1, false), 0);
    EXPECT_EQ(status.lastText(), "Ошибка записи в регистр #7");
    EXPECT_EQ(sim.command("drop 0"), "ok");

    // Late answers are never taken for a later request's value.
    EXPECT_EQ(sim.command("delay 90"), "ok");
    for (int i = 0; i < 3; ++i) {
        const auto seven = link.tryReadRegister(7);
        EXPECT_TRUE(!seven || *seven == 111);
        const auto eight = link.tryReadRegister(8);
        EXPECT_TRUE(!eight || *eight == 222);
    }
    EXPECT_EQ(sim.command("delay 0"), "ok");
    // The simulator answers one request after the other, 90 ms each, and the short first attempts
    // have left it a backlog on this connection; a new connection starts without one.
    ASSERT_EQ(manager.connectTcp(tcpInputs(sim.tcpPort)), ConnectionMode::Tcp);

    // Answers in pieces.
    EXPECT_EQ(sim.command("split 3"), "ok");
    EXPECT_EQ(link.readRegister(8), 222);
    EXPECT_EQ(link.writeRegister(9, 5, false), 1);
    EXPECT_TRUE(link.readRegisterImage());
    EXPECT_EQ(link.image()[8], 222);
    EXPECT_EQ(sim.command("split 0"), "ok");

    // An exception answer is a failed attempt, not the value 0.
    EXPECT_EQ(link.tryReadRegister(100), std::nullopt);

    // A unit id above 63 is refused before anything is sent.
    link.setTcpUnitId(64);
    EXPECT_EQ(link.tryReadRegister(7), std::nullopt);
    EXPECT_EQ(status.lastText(), "Ошибка соединения: проверьте SlaveID");
    EXPECT_FALSE(link.probeDevice(64, GatewayLink::Carrier::Tcp));
    link.setTcpUnitId(1);
    EXPECT_EQ(link.readRegister(8), 222);
}

// A reset under a read reopens the connection once and asks again there; the attempt the reset
// cut short does not count.
TEST_F(LinkIntegration, PeerResetDuringAReadIsReopenedOnce)
{
    SimProcess sim = gatewaySim();
    ASSERT_TRUE(sim.ready());
    ASSERT_EQ(manager.connectTcp(tcpInputs(sim.tcpPort)), ConnectionMode::Tcp);
    settings.tcpTimeout = 800;
    settings.retryCount = 1;
    ASSERT_EQ(sim.command("set 7 111"), "ok");
    EXPECT_EQ(sim.command("delay 300"), "ok");
    std::optional<std::uint16_t> value;
    std::thread reader([&] { value = link.tryReadRegister(7); });
    EXPECT_EQ(sim.command("reset-tcp"), "ok");
    reader.join();
    EXPECT_EQ(value, std::optional<std::uint16_t>(111));
    EXPECT_EQ(link.mode(), ConnectionMode::Tcp);
    EXPECT_TRUE(prompts.messages.empty());
    EXPECT_EQ(status.lastText(), "Соединение TCP восстановлено");
}

// Answers that come later than the measured round trips let the link wait: a retry follows, and
// the late answers to the attempts before are told by their transaction ids, never taken for the
// value of a later request, with answers lost on the way too.
TEST_F(LinkIntegration, LateAndLostAnswersNeverPassForAnotherRequestsValue)
{
    SimProcess sim = gatewaySim();
    ASSERT_TRUE(sim.ready());
    ASSERT_EQ(manager.connectTcp(tcpInputs(sim.tcpPort)), ConnectionMode::Tcp);
    settings.tcpTimeout = 300;
    settings.retryCount = 3;
    ASSERT_EQ(sim.command("set 7 111"), "ok");
    ASSERT_EQ(sim.command("set 8 222"), "ok");
    ASSERT_TRUE(link.tcpRoundTrip().hasSample()); // the probe measured the loopback
    EXPECT_EQ(sim.command("delay 20"), "ok");
    EXPECT_EQ(link.tryReadRegister(7), std::optional<std::uint16_t>(111)); // the last attempt waits the ceiling
    ASSERT_TRUE(link.tcpRoundTrip().estimate().has_value());
    EXPECT_GE(*link.tcpRoundTrip().estimate(), Microseconds(20000)); // the next waits cover the delay
    EXPECT_EQ(sim.command("drop 0.3"), "ok");
    int answered = 0;
    for (int i = 0; i < 20; ++i) {
        for (const auto& [reg, expected] : {std::pair{7, 111}, std::pair{8, 222}}) {
            const auto value = link.tryReadRegister(static_cast<std::uint8_t>(reg));
            EXPECT_TRUE(!value || *value == expected) << reg << " read " << *value;
            answered += value.has_value() ? 1 : 0;
        }
    }
    EXPECT_GE(answered, 32);
    EXPECT_EQ(sim.command("drop 0"), "ok");
    EXPECT_EQ(sim.command("delay 0"), "ok");
    EXPECT_EQ(link.writeRegister(9, 5, true), 1);
    EXPECT_EQ(link.readRegister(9), 5);
}

TEST_F(LinkIntegration, ConnectWhereNothingListensFailsQuickly)
{
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    const quint16 port = probe.serverPort();
    probe.close();
    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(manager.connectTcp(tcpInputs(port)), ConnectionMode::None);
    EXPECT_LT(timer.elapsed(), 2000);
    EXPECT_EQ(status.lastText(), "Не удалось подключиться");
    ASSERT_EQ(prompts.messages.size(), 1u);
    EXPECT_EQ(prompts.messages[0].caption, "Ошибка соединения TCP");
}

TEST_F(LinkIntegration, AnIdleConnectionDroppedByThePeerIsReopenedOrEndsTheModeAtOnce)
{
    SimProcess sim = gatewaySim();
    ASSERT_TRUE(sim.ready());
    ASSERT_EQ(manager.connectTcp(tcpInputs(sim.tcpPort)), ConnectionMode::Tcp);
    int lost = 0;
    link.onConnectionLost = [&](ConnectionMode) { ++lost; };
    // The client's I/O thread notices a reset by itself; wait for that event (not for any of the
    // program's own waits).
    const auto waitUntilClosed = [&] {
        QElapsedTimer timer;
        timer.start();
        while (tcp.isOpen() && timer.elapsed() < 5000)
            std::this_thread::yield();
        return !tcp.isOpen();
    };
    EXPECT_EQ(sim.command("reset-tcp"), "ok");
    ASSERT_TRUE(waitUntilClosed());
    EXPECT_EQ(link.mode(), ConnectionMode::Tcp); // nothing was exchanged yet
    EXPECT_EQ(link.writeRegister(7, 1, false), 1); // reopened first, then written once
    EXPECT_EQ(link.mode(), ConnectionMode::Tcp);
    EXPECT_EQ(lost, 0);
    EXPECT_TRUE(prompts.messages.empty());

    sim.stop(); // nothing listens any more: reopening fails
    ASSERT_TRUE(waitUntilClosed());
    EXPECT_EQ(link.writeRegister(7, 1, false), 0);
    EXPECT_EQ(link.mode(), ConnectionMode::None);
    EXPECT_EQ(lost, 1);
    ASSERT_EQ(prompts.messages.size(), 1u);
    EXPECT_EQ(prompts.messages[0].text, "Соединение TCP разорвано. \r\nПожалуйста, восстановите соединение");
    EXPECT_EQ(status.lastText(), "Ошибка записи в регистр #7");
}

TEST_F(LinkIntegration, FailureTextsSayWhatHappened)
{
    const QString path = dir.filePath("rtu");
    SimProcess sim({"--tcp-port", "0", "--no-monitor", "--rtu", path, "--timing", "instant"});
    ASSERT_TRUE(sim.ready()) << sim.readyLine.toStdString();

    // Nothing answers at bus address 5: silence, not "another type of device", on the very first
    // attempt after start-up.
    ConnectionInputs in;
    in.rtuPort = sim.rtuPath;
    in.rtuAddress = 5;
    EXPECT_EQ(manager.connectRtu(in), ConnectionMode::None);
    ASSERT_EQ(prompts.messages.size(), 1u);
    EXPECT_EQ(prompts.messages[0].text, "Шлюз не отвечает! \n\rПожалуйста, проверьте SlaveID и номер COM-порта");

    // The gateway's exception is named with its code, over both carriers (generous timeouts: a
    // late answer on a busy machine would read as silence).
    settings.tcpTimeout = 800;
    settings.serialAnswerTimeoutMs = 2000;
    in.rtuAddress = 21;
    ASSERT_EQ(manager.connectRtu(in), ConnectionMode::Rtu);
    EXPECT_EQ(link.tryReadRegister(100), std::nullopt);
    EXPECT_EQ(status.lastText(), "Ошибка чтения RTU: шлюз ответил исключением Modbus 02 (недопустимый адрес данных)");
    EXPECT_EQ(link.writeRegister(0, 5, true), 0); // echoed, but register 0 keeps the device type
    EXPECT_EQ(link.readRegister(0), 0x0201);
    ASSERT_EQ(manager.connectTcp(tcpInputs(sim.tcpPort)), ConnectionMode::Tcp);
    EXPECT_EQ(link.tryReadRegister(100), std::nullopt);
    EXPECT_EQ(status.lastText(), "Ошибка чтения TCP: шлюз ответил исключением Modbus 02 (недопустимый адрес данных)");
}

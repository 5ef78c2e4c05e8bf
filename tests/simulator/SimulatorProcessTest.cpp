// The brisa-gateway-sim program seen from outside: an independent Modbus master (libmodbus) over
// TCP and over the pseudo-terminal, the monitor stream, malformed requests, faults, shutdown.
#include "common/TestSupport.h"
#include "simulator/SimulatorProcess.h"

#include <gtest/gtest.h>
#include <modbus/modbus.h>

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <cerrno>
#include <set>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

using brisa::sim::SimulatorProcess;
using brisa::test::binaryPath;
using brisa::test::hex;
using brisa::test::sourcePath;

namespace {

// A libmodbus master, freed on scope exit.
struct Master {
    modbus_t* ctx = nullptr;
    static Master tcp(int port, int unit = 1)
    {
        // Braced init goes through the converting constructor. The unit id is set before
        // connecting, so every request carries it.
        Master m{modbus_new_tcp("127.0.0.1", port)};
        modbus_set_slave(m.ctx, unit);
        // A one-second response timeout bounds how long a failed read or write blocks the test.
        modbus_set_response_timeout(m.ctx, 1, 0);
        EXPECT_EQ(modbus_connect(m.ctx), 0) << modbus_strerror(errno);
        return m;
    }
    static Master rtu(const QString& path, int address, int baud = 19200)
    {
        // Opens the serial device at the given path with no parity, 8 data bits and 1 stop bit.
        Master m{modbus_new_rtu(path.toLocal8Bit().constData(), baud, 'N', 8, 1)};
        modbus_set_slave(m.ctx, address);
        modbus_set_response_timeout(m.ctx, 1, 0);
        EXPECT_EQ(modbus_connect(m.ctx), 0) << modbus_strerror(errno);
        return m;
    }
    Master(modbus_t* c) : ctx(c) {}
    // Declaring the move constructor makes Master move-only, which the factories' return by value
    // needs. The source is nulled so that only one destructor closes and frees the context.
    Master(Master&& o) noexcept : ctx(o.ctx) { o.ctx = nullptr; }
    ~Master()
    {
        if (ctx) {
            modbus_close(ctx);
            modbus_free(ctx);
        }
    }
    int read(int reg)
    {
        std::uint16_t v = 0;
        // Any failure gives -1. This cannot clash with a register value, which as a uint16 stays
        // in 0..65535.
        return modbus_read_registers(ctx, reg, 1, &v) == 1 ? v : -1;
    }
    // True only when libmodbus reports exactly one register written.
    bool write(int reg, int value) { return modbus_write_register(ctx, reg, value) == 1; }
};

// Reads monitor records (ended by CR) until `count` arrived or the time is up.
QStringList monitorRecords(QTcpSocket& socket, int count)
{
    QStringList records;
    QByteArray pending;
    // Each wait allows up to 3 s for more bytes, and a timeout ends the loop, so fewer than count
    // records may come back. Several records arriving in one read can also give more than count.
    while (records.size() < count && socket.waitForReadyRead(3000)) {
        pending += socket.readAll();
        // Splits off every complete record and drops its CR. Bytes after the last CR stay in
        // pending and are discarded on return.
        for (int cr; (cr = pending.indexOf('\r')) >= 0;) {
            records << QString::fromLatin1(pending.left(cr));
            pending.remove(0, cr + 1);
        }
    }
    return records;
}

// Monitor clients count from when the simulator has accepted them: send DTR0 frames until every
// socket sees one, then throw the records away.
void syncMonitors(Master& master, std::initializer_list<QTcpSocket*> sockets)
{
    // Sockets that have not yet seen any monitor output since syncing began.
    std::set<QTcpSocket*> waiting(sockets);
    // At most 100 frames. Each still-waiting socket gets up to 30 ms per attempt, so the wait is
    // bounded at about 3 s per socket.
    for (int attempt = 0; attempt < 100 && !waiting.empty(); ++attempt) {
        // Register 25 takes a DALI frame. 0xA300 is the DTR0 frame with data 0, which yields one
        // monitor record.
        master.write(25, 0xA300);
        // erase returns the next iterator, so a socket that saw data leaves the set without
        // breaking the loop.
        for (auto it = waiting.begin(); it != waiting.end();)
            it = (*it)->waitForReadyRead(30) ? waiting.erase(it) : std::next(it);
    }
    EXPECT_TRUE(waiting.empty());
    // Drains each socket until it has been quiet for 30 ms. Later reads then start with the
    // records of the test's own frames.
    for (QTcpSocket* socket : sockets) {
        while (socket->waitForReadyRead(30)) {
        }
        socket->readAll();
    }
}

class SimulatorProgram : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The temporary directory holds the RTU symlink path handed to the simulator.
        ASSERT_TRUE(dir.isValid());
        rtuLink = dir.filePath(QStringLiteral("gw"));
        // Instant timing makes DALI answers ready for the very next register read, which the tests
        // below rely on.
        ASSERT_TRUE(sim.start({QStringLiteral("--scenario"), sourcePath(QStringLiteral("scenarios/small.json")),
                               QStringLiteral("--timing"), QStringLiteral("instant"), QStringLiteral("--rtu"), rtuLink}))
            << sim.errorText().toStdString();
    }

    QTemporaryDir dir;
    QString rtuLink;
    // Declared after dir, so it is destroyed before the temporary directory goes.
    SimulatorProcess sim{binaryPath(QStringLiteral("brisa-gateway-sim"))};
};

} // namespace

TEST_F(SimulatorProgram, ReadyLineNamesWhatItServes)
{
    // The ready line gives the actual TCP port, the RTU path as passed and the monitor port, in
    // that order.
    EXPECT_EQ(sim.readyLine(), QStringLiteral("ready tcp=%1 rtu=%2 monitor=%3").arg(sim.tcpPort()).arg(rtuLink).arg(sim.monitorPort()));
    EXPECT_GT(sim.tcpPort(), 0);
    EXPECT_TRUE(QFileInfo(rtuLink).isSymLink());
}

TEST_F(SimulatorProgram, IndependentMasterOverTcpAndRtu)
{
    auto tcp = Master::tcp(sim.tcpPort());
    EXPECT_EQ(tcp.read(0), 0x0201);
    EXPECT_EQ(tcp.read(15), sim.tcpPort()); // the port really served
    std::uint16_t image[64] = {};
    // A block read of all 64 registers succeeds, so the image spans addresses 0..63.
    EXPECT_EQ(modbus_read_registers(tcp.ctx, 0, 64, image), 64);
    EXPECT_EQ(image[2], 0x0104);

    // A DALI query through the mailbox: QUERY DEVICE TYPE to A2 (a dimmer, type 4).
    EXPECT_TRUE(tcp.write(25, 0x0599));
    // Register 25 reads back the frame last written.
    EXPECT_EQ(tcp.read(25), 0x0599);
    // Register 24 holds the state code expected for an answered query, and register 26 holds the
    // answer byte.
    EXPECT_EQ(tcp.read(24), 3);
    EXPECT_EQ(tcp.read(26), 4);

    // Slave address 21 at 19200 baud, served by the same simulator over the pseudo-terminal.
    auto rtu = Master::rtu(rtuLink, 21);
    EXPECT_EQ(rtu.read(0), 0x0201);
    EXPECT_TRUE(rtu.write(27, 1));
    EXPECT_EQ(tcp.read(27), 1); // one gateway behind both carriers

    auto wrongUnit = Master::tcp(sim.tcpPort(), 9);
    // 200 ms keeps the expected silence short.
    modbus_set_response_timeout(wrongUnit.ctx, 0, 200000);
    EXPECT_EQ(wrongUnit.read(0), -1); // another unit id: silence
}

TEST_F(SimulatorProgram, MalformedRequestsGetStandardAnswers)
{
    QTcpSocket raw;
    // A raw socket, so hand-made Modbus TCP frames reach the server without libmodbus building or
    // checking them.
    raw.connectToHost(QStringLiteral("127.0.0.1"), static_cast<quint16>(sim.tcpPort()));
    ASSERT_TRUE(raw.waitForConnected(3000));
    struct Case {
        const char* what;
        const char* request;
        const char* answer;
    };
    // Each request is an MBAP header (transaction id, protocol 0, length, unit 1) plus a PDU.
    // Register 0x50 = 80 and the block 0x3F..0x40 = 63..64 both pass the end of the 64-register
    // image, so function 0x83 comes back with exception 2. Quantity 0 gives exception 3, and the
    // unknown function 0x2B gives 0xAB with exception 1. A single-register write (function 6) is
    // echoed.
    const Case cases[] = {
        {"register out of range", "00 01 00 00 00 06 01 03 00 50 00 01", "00 01 00 00 00 03 01 83 02"},
        {"block past the end", "00 02 00 00 00 06 01 03 00 3F 00 02", "00 02 00 00 00 03 01 83 02"},
        {"quantity zero", "00 03 00 00 00 06 01 03 00 00 00 00", "00 03 00 00 00 03 01 83 03"},
        {"unknown function", "00 04 00 00 00 02 01 2B", "00 04 00 00 00 03 01 AB 01"},
        {"write echo", "00 05 00 00 00 06 01 06 00 21 12 34", "00 05 00 00 00 06 01 06 00 21 12 34"},
    };
    for (const auto& c : cases) {
        raw.write(hex(c.request));
        // Reading stops once the expected length has arrived or 2 s pass without data, so a short
        // or missing answer fails the comparison.
        QByteArray got;
        while (got.size() < hex(c.answer).size() && raw.waitForReadyRead(2000))
            got += raw.readAll();
        EXPECT_EQ(brisa::test::toHex(got), brisa::test::toHex(hex(c.answer))) << c.what;
    }
    // A client that leaves in the middle of a request is forgotten; others are served.
    raw.write(hex("00 06 00 00 00 06 01 03"));
    // The half header is flushed before abort, so the server has really received part of a
    // request.
    raw.waitForBytesWritten(1000);
    raw.abort();
    auto tcp = Master::tcp(sim.tcpPort());
    // 0x1234 at 0x21 is what the write-echo case stored. Reading it proves the server kept serving
    // after the abort.
    EXPECT_EQ(tcp.read(0x21), 0x1234);

    // RTU: a bad CRC gets silence, the next good request its answer.
    auto rtu = Master::rtu(rtuLink, 21);
    const std::uint8_t badCrc[] = {21, 0x03, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00};
    modbus_send_raw_request(rtu.ctx, badCrc, 6); // libmodbus appends the right CRC ...
    std::uint8_t answer[MODBUS_RTU_MAX_ADU_LENGTH];
    // The valid request's answer is consumed here, so it cannot be mistaken later for an answer to
    // the bad frame.
    EXPECT_GT(modbus_receive_confirmation(rtu.ctx, answer), 0);
    // Writes the same frame straight to the terminal with both CRC bytes left at zero, bypassing
    // libmodbus.
    QFile pty(rtuLink);
    ASSERT_TRUE(pty.open(QIODevice::ReadWrite | QIODevice::Unbuffered));
    pty.write(reinterpret_cast<const char*>(badCrc), sizeof badCrc); // ... this one is wrong
    pty.close();
    // 300 ms is enough to show silence without slowing the test. The 1 s timeout is restored for
    // the read that follows.
    modbus_set_response_timeout(rtu.ctx, 0, 300000);
    EXPECT_EQ(modbus_receive_confirmation(rtu.ctx, answer), -1);
    modbus_set_response_timeout(rtu.ctx, 1, 0);
    EXPECT_EQ(rtu.read(0), 0x0201);
}

TEST_F(SimulatorProgram, MonitorStreamInFullAndSimpleMode)
{
    QTcpSocket monitor;
    monitor.connectToHost(QStringLiteral("127.0.0.1"), static_cast<quint16>(sim.monitorPort()));
    ASSERT_TRUE(monitor.waitForConnected(3000));
    QTcpSocket second; // several monitor clients at once
    second.connectToHost(QStringLiteral("127.0.0.1"), static_cast<quint16>(sim.monitorPort()));
    ASSERT_TRUE(second.waitForConnected(3000));
    {
        auto tcp = Master::tcp(sim.tcpPort());
        // Clients are only counted once the simulator has accepted them, so the count check must
        // come after syncing.
        syncMonitors(tcp, {&monitor, &second});
        EXPECT_EQ(sim.monitorClients(), 2);
        tcp.write(25, 0x0199);  // QUERY DEVICE TYPE to A0
        tcp.write(25, 0x8B05);  // RECALL MAX LEVEL to G5
        tcp.write(25, 0xA3C8);  // DTR0 = 200
        // A query gives two records, the request and its answer, while a command and DTR0 give one
        // each, so three frames make four records.
        EXPECT_EQ(monitorRecords(monitor, 4),
                  (QStringList{"REG25 A0 QUERY DEVICE TYPE", "ANSWER A0 6 (0x06)", "REG25 G5 RECALL MAX LEVEL", "REG25 DTR0 200"}));
        // The second client receives the same number of records.
        EXPECT_EQ(monitorRecords(second, 4).size(), 4);

        // Simple mode after commit and reboot; the reboot drops every connection.
        tcp.write(18, 1);
        // As in GatewaySettings, the monitor-mode edit in register 18 must be committed before the
        // reboot (code 85) or it would be lost.
        tcp.write(17, 1);
        tcp.write(32, 85);
    }
    // The block has ended, which closed the master. After rebooting, the simulator reports the
    // same ports and path as at start.
    EXPECT_EQ(sim.waitForLine(QStringLiteral("rebooted")),
              QStringLiteral("rebooted tcp=%1 rtu=%2 monitor=%3").arg(sim.tcpPort()).arg(rtuLink).arg(sim.monitorPort()));
    // The reboot may have closed the socket already, so either state passes.
    EXPECT_TRUE(monitor.state() == QAbstractSocket::UnconnectedState || monitor.waitForDisconnected(3000));
    QTcpSocket simple;
    simple.connectToHost(QStringLiteral("127.0.0.1"), static_cast<quint16>(sim.monitorPort()));
    ASSERT_TRUE(simple.waitForConnected(3000));
    auto tcp = Master::tcp(sim.tcpPort());
    // The committed simple-mode setting survived the reboot.
    EXPECT_EQ(tcp.read(18), 1);
    syncMonitors(tcp, {&simple});
    tcp.write(25, 0x0199);
    // Simple-mode records carry only the frame and answer codes in hex.
    EXPECT_EQ(monitorRecords(simple, 2), (QStringList{"0199", "06"}));
}

TEST_F(SimulatorProgram, ControlCommandsInjectFaults)
{
    auto tcp = Master::tcp(sim.tcpPort());
    // Register 29 reads 1 while the bus fault is on.
    EXPECT_EQ(sim.command(QStringLiteral("busfault on")), QStringLiteral("ok"));
    EXPECT_EQ(tcp.read(29), 1);
    EXPECT_EQ(sim.command(QStringLiteral("busfault off")), QStringLiteral("ok"));

    // The dump below lists six devices, so the one added here is reported as device 5.
    EXPECT_EQ(sim.command(QStringLiteral("add deviceType=6 shortAddress=9")), QStringLiteral("ok device 5"));
    tcp.write(25, 0x1399); // QUERY DEVICE TYPE to A9
    // The new device at short address 9 answers, as register 24's state shows.
    EXPECT_EQ(tcp.read(24), 3);
    EXPECT_EQ(sim.command(QStringLiteral("lamp A9 on")), QStringLiteral("ok"));
    tcp.write(25, 0x1390); // QUERY STATUS
    // After "lamp A9 on" the status answer must have bit 0x02 set.
    EXPECT_EQ(tcp.read(26) & 0x02, 0x02);
    EXPECT_EQ(sim.command(QStringLiteral("state A9 actualLevel=77")), QStringLiteral("ok"));
    tcp.write(25, 0x13A0); // QUERY ACTUAL LEVEL
    EXPECT_EQ(tcp.read(26), 77);
    // A level of 300 does not fit a byte and is refused, as are the next two commands.
    EXPECT_TRUE(sim.command(QStringLiteral("state A9 actualLevel=300")).startsWith(QStringLiteral("error")));
    EXPECT_TRUE(sim.command(QStringLiteral("add deviceType=12")).startsWith(QStringLiteral("error")));
    EXPECT_TRUE(sim.command(QStringLiteral("frobnicate")).startsWith(QStringLiteral("error")));

    // dump replies with a JSON document whose devices array holds every device, including the one
    // just added.
    const QJsonObject dump = QJsonDocument::fromJson(sim.command(QStringLiteral("dump")).toUtf8()).object();
    EXPECT_EQ(dump.value(QStringLiteral("devices")).toArray().size(), 6);

    // Answers in 3-byte pieces still make whole answers for the master.
    EXPECT_EQ(sim.command(QStringLiteral("split 3")), QStringLiteral("ok"));
    EXPECT_EQ(tcp.read(0), 0x0201);
    // Splitting is turned off again so later answers arrive whole.
    sim.command(QStringLiteral("split 0"));

    EXPECT_EQ(sim.command(QStringLiteral("drop 1")), QStringLiteral("ok"));
    // With drop on, no answer arrives, and the read fails after 200 ms.
    modbus_set_response_timeout(tcp.ctx, 0, 200000);
    EXPECT_EQ(tcp.read(0), -1);
    sim.command(QStringLiteral("drop 0"));
    // Discards anything that arrives late, so it is not taken as the next answer.
    modbus_flush(tcp.ctx);

    auto rtu = Master::rtu(rtuLink, 21);
    sim.command(QStringLiteral("corrupt-crc on"));
    EXPECT_EQ(rtu.read(0), -1);
    // libmodbus reports the bad checksum through errno as EMBBADCRC.
    EXPECT_EQ(errno, EMBBADCRC);
    sim.command(QStringLiteral("corrupt-crc off"));
    EXPECT_EQ(rtu.read(0), 0x0201);

    auto victim = Master::tcp(sim.tcpPort());
    EXPECT_EQ(victim.read(0), 0x0201);
    // reset-tcp closes the connections that exist now. Masters that connect afterwards, like
    // counted below, are served.
    EXPECT_EQ(sim.command(QStringLiteral("reset-tcp")), QStringLiteral("ok"));
    EXPECT_EQ(victim.read(0), -1);

    // A fault placed at the Nth request from now: the bus fault comes just before the second
    // answer goes out (that answer was made before it), so the third read sees it.
    auto counted = Master::tcp(sim.tcpPort());
    EXPECT_EQ(sim.command(QStringLiteral("after 2 busfault on")), QStringLiteral("ok"));
    EXPECT_EQ(counted.read(29), 0);
    EXPECT_EQ(counted.read(29), 0);
    EXPECT_EQ(counted.read(29), 1);
    // Clears the scheduled fault before the next scheduled action.
    sim.command(QStringLiteral("busfault off"));
    EXPECT_EQ(sim.command(QStringLiteral("after 1 reset-tcp")), QStringLiteral("ok"));
    // The next request's connection is reset instead of answered.
    EXPECT_EQ(counted.read(0), -1);
    // Counting starts at 1, so 0 is a usage error.
    EXPECT_TRUE(sim.command(QStringLiteral("after 0 quit")).startsWith(QStringLiteral("error usage")));
}

TEST(SimulatorControlPort, TakesCommandsOverLoopback)
{
    SimulatorProcess sim(binaryPath(QStringLiteral("brisa-gateway-sim")));
    ASSERT_TRUE(sim.start({QStringLiteral("--control-port"), QStringLiteral("0"), QStringLiteral("--no-stdin")}))
        << sim.errorText().toStdString();
    // Started with port 0, the simulator still reports a nonzero control port, the one it actually
    // listens on.
    ASSERT_GT(sim.controlPort(), 0);
    QTcpSocket control;
    control.connectToHost(QStringLiteral("127.0.0.1"), static_cast<quint16>(sim.controlPort()));
    ASSERT_TRUE(control.waitForConnected(3000));
    // Two commands in one write. Each gets its own newline-terminated reply, in order.
    control.write("busfault on\nset 40 7\n");
    QByteArray replies;
    while (replies.count('\n') < 2 && control.waitForReadyRead(3000))
        replies += control.readAll();
    EXPECT_EQ(replies, QByteArray("ok\nok\n"));
    auto tcp = Master::tcp(sim.tcpPort());
    // Both commands took effect: the bus-fault flag is set and register 40 holds 7.
    EXPECT_EQ(tcp.read(29), 1);
    EXPECT_EQ(tcp.read(40), 7);
}

TEST_F(SimulatorProgram, EndsCleanlyOnSigterm)
{
    auto tcp = Master::tcp(sim.tcpPort());
    EXPECT_EQ(tcp.read(0), 0x0201);
    // stop() returns the exit status, 0 here, and the RTU symlink is gone afterwards.
    EXPECT_EQ(sim.stop(), 0);
    EXPECT_FALSE(QFileInfo(rtuLink).exists());
}

TEST(SimulatorProgrammer, AnswersAtAddressOneWithItsMonitorOnASecondTerminal)
{
    QTemporaryDir dir;
    const QString usb = dir.filePath(QStringLiteral("usb"));
    SimulatorProcess sim(binaryPath(QStringLiteral("brisa-gateway-sim")));
    ASSERT_TRUE(sim.start({QStringLiteral("--programmer"), QStringLiteral("--rtu"), usb, QStringLiteral("--timing"), QStringLiteral("instant"),
                           QStringLiteral("--scenario"), sourcePath(QStringLiteral("scenarios/small.json"))}))
        << sim.errorText().toStdString();
    // In programmer mode no TCP port is served, and the monitor is a second terminal at the RTU
    // path plus "-monitor".
    EXPECT_EQ(sim.readyLine(), QStringLiteral("ready rtu=%1 monitor=%1-monitor").arg(usb));
    // O_NOCTTY keeps the terminal from becoming the test's controlling terminal. O_NONBLOCK lets
    // read return at once if poll woke with nothing to read.
    const int monitor = ::open(sim.monitorPath().toLocal8Bit().constData(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(monitor, 0);

    // The programmer answers at address 1 at 115200 baud.
    auto rtu = Master::rtu(usb, 1, 115200);
    // Register 0 reads 0x0301 here instead of the 0x0201 seen in gateway mode.
    EXPECT_EQ(rtu.read(0), 0x0301);
    EXPECT_TRUE(rtu.write(25, 0x0199));
    EXPECT_EQ(rtu.read(26), 6);
    QByteArray stream;
    // Up to 100 polls of 50 ms each, about 5 s, until two CR-terminated records have arrived.
    for (int i = 0; i < 100 && stream.count('\r') < 2; ++i) {
        pollfd p{monitor, POLLIN, 0};
        char buffer[256];
        if (::poll(&p, 1, 50) > 0) {
            const auto n = ::read(monitor, buffer, sizeof buffer);
            if (n > 0)
                stream.append(buffer, static_cast<int>(n));
        }
    }
    ::close(monitor);
    // The monitor terminal carries the same full-mode records as the TCP monitor.
    EXPECT_EQ(stream, QByteArray("REG25 A0 QUERY DEVICE TYPE\rANSWER A0 6 (0x06)\r"));
}

/*
 * Runs the monitor command in this process against a local TCP server or a pseudo-terminal. It
 * checks the printed records, the log file, the record count limit and the exit statuses. Each
 * peer is served by handlers that fire only once the command's own event loop is running, so the
 * command connects before any data is sent.
 */
#include "cli/CommandTable.h"
#include "core/monitor/LocalTime.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <QTimer>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <sstream>

namespace brisa::cli {
namespace {

struct CliRun {
    int status;
    std::string out;
    std::string err;
};

// Runs the command table in this process and returns its output as std::string, which the tests
// below search with find.
CliRun run(const QStringList& args)
{
    std::ostringstream out, err;
    Output io{out, err};
    const int status = runCli(buildCommandTable(), args, io);
    return {status, out.str(), err.str()};
}

TEST(MonitorCli, PrintsRecordsWithDateAndTimeAndWritesLog)
{
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    // Served from the command's own event loop once it has connected: a record in two pieces,
    // CR LF line ends, and a third record beyond --count.
    QObject::connect(&server, &QTcpServer::newConnection, [&] {
        QTcpSocket* peer = server.nextPendingConnection();
        // The first record arrives split across two writes, so the command must join the pieces
        // until it sees a line end.
        peer->write("REG25 A5 OF");
        peer->flush();
        peer->write("F\r\nREG25 A5 ON\r\nLATE\r");
    });
    QTemporaryDir dir;
    const QString log = dir.filePath("bus.txt");
    const CliRun r = run({"monitor", "--tcp", QStringLiteral("127.0.0.1:%1").arg(server.serverPort()), "--log", log,
                          "--count", "2"});
    ASSERT_EQ(r.status, 0) << r.err;
    const QStringList lines = QString::fromStdString(r.out).split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2) << r.out;
    // Each printed record is expected to start with today's date as formatDate writes it.
    const QString today = monitor::formatDate(QDateTime::currentDateTime());
    EXPECT_TRUE(lines[0].startsWith(today + " ")) << lines[0].toStdString();
    EXPECT_TRUE(lines[0].endsWith(" REG25 A5 OFF"));
    EXPECT_TRUE(lines[1].endsWith(" REG25 A5 ON"));

    QFile file(log);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    // The log opens with a header line that ends in \n\r before the CR LF, followed by the start
    // time, and it states a total of two commands.
    EXPECT_TRUE(text.startsWith("******** ЛОГ МОНИТОРИНГА СЕТИ DALI ********\n\r\r\nНачало мониторинга: "));
    EXPECT_TRUE(text.contains("\r\nОбщее количество команд: 2\r\n"));
    EXPECT_TRUE(text.contains("\r\nREG25 A5 OFF "));
    EXPECT_TRUE(text.contains("\r\n\nREG25 A5 ON "));   // the LF of the CR LF is kept in the log
    // The third record arrives after --count 2 is reached, so it appears nowhere in the log.
    EXPECT_FALSE(text.contains("LATE"));
}

TEST(MonitorCli, UsageErrorsAndFailedConnection)
{
    EXPECT_EQ(run({"monitor"}).status, 2);
    // Usage errors end with 2: no source, both --tcp and --usb, a port over 65535, and an unknown
    // option.
    EXPECT_EQ(run({"monitor", "--tcp", "127.0.0.1", "--usb", "/dev/null"}).status, 2);
    EXPECT_EQ(run({"monitor", "--tcp", "127.0.0.1:99999"}).status, 2);
    EXPECT_EQ(run({"monitor", "--tcp", "127.0.0.1", "--bogus"}).status, 2);

    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const quint16 port = closed.serverPort();
    // Listening and then closing gives a local port that nothing accepts on, so the connection is
    // refused and the run ends with 1.
    closed.close();
    const CliRun refused = run({"monitor", "--tcp", QStringLiteral("127.0.0.1:%1").arg(port)});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("cannot connect to 127.0.0.1:"), std::string::npos) << refused.err;
}

TEST(MonitorCli, EndsWithStatusOneWhenTheGatewayCloses)
{
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    QObject::connect(&server, &QTcpServer::newConnection, [&] {
        QTcpSocket* peer = server.nextPendingConnection();
        peer->write("LAST\r");
        peer->disconnectFromHost();
    });
    // With no --count, the command runs until the peer disconnects. It still prints the record
    // received before that, then ends with 1.
    const CliRun r = run({"monitor", "--tcp", QStringLiteral("127.0.0.1:%1").arg(server.serverPort())});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find(" LAST\n"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("connection lost"), std::string::npos) << r.err;
}

TEST(MonitorCli, ReadsTheProgrammersSerialPort)
{
    // A pseudo-terminal pair acts as the serial port: the command opens the slave side named by
    // ptsname, and the test writes on the master side.
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    const QString device = QString::fromLocal8Bit(ptsname(master));
    // Written once the command runs its loop (after it has opened and purged the port).
    QTimer::singleShot(0, [master] { ASSERT_EQ(::write(master, "USB 1\rUSB 2\r", 12), 12); });
    const CliRun r = run({"monitor", "--usb", device, "--count", "2"});
    ::close(master);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find(" USB 1\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(" USB 2\n"), std::string::npos) << r.out;
    // A device path that does not exist ends the run with 1.
    EXPECT_EQ(run({"monitor", "--usb", device + "-missing"}).status, 1);
}

} // namespace
} // namespace brisa::cli

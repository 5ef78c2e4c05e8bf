/*
 * Runs brisa-cli link commands (probe, read, write, image, settings) against a simulator started
 * as a child process, with the TCP port picked by the system and instant timing. Exit statuses
 * follow one rule: 0 for success, 2 for usage errors (always with "usage:" on stderr), and 1 for
 * failures on the line or in the settings file. Two tests skip the command table: they parse flags
 * with Args and takeConnectionOptions and open a CliConnection directly, so they can check how
 * stored and command-line options combine. Several tests remove or replace files in the real data
 * folder from dataFilePath.
 */
#include "integration/link/SimProcess.h"
#include "cli/link/CliRun.h"
#include "cli/Args.h"
#include "cli/ConnectionOptions.h"
#include "core/link/LinkOptions.h"
#include "core/link/LinkSettings.h"
#include "core/platform/DataFolder.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using brisa::test::CliResult;
using brisa::test::runCliCommand;

TEST(LinkCommands, AgainstTheSimulator)
{
    // Port 0 lets the simulator pick a free port. The chosen port is then read back from
    // sim.tcpPort.
    brisa::test::SimProcess sim({"--tcp-port", "0", "--no-monitor", "--timing", "instant"});
    ASSERT_TRUE(sim.ready());
    const QString tcp = QStringLiteral("127.0.0.1:%1").arg(sim.tcpPort);

    // 0x0201 is the device type the simulator reports. It returns as 513 from read 0 and as
    // registers[0] from the image.
    EXPECT_EQ(runCliCommand({"probe", "--tcp", tcp}).out, "0x0201 gateway\n");
    const CliResult write = runCliCommand({"write", "7", "0x1F", "--verify", "--tcp", tcp});
    EXPECT_EQ(write.status, 0) << write.err;
    // The write took 0x1F and the read prints it in decimal, 0x1F = 31. --unit 1 is given here and
    // left out elsewhere, so both forms must reach the same gateway.
    EXPECT_EQ(runCliCommand({"read", "7", "--tcp", tcp, "--unit", "1"}).out, "31\n");

    const CliResult image = runCliCommand({"image", "--json", "--tcp", tcp});
    ASSERT_EQ(image.status, 0);
    const QJsonArray registers =
        QJsonDocument::fromJson(QByteArray::fromStdString(image.out)).object().value("registers").toArray();
    // The gateway map has 64 registers, 0 to 63. That is why read 64 and write 64 are usage errors
    // below.
    ASSERT_EQ(registers.size(), 64);
    EXPECT_EQ(registers.at(0).toInt(), 0x0201);
    EXPECT_EQ(registers.at(7).toInt(), 31);

    // Registers outside the gateway's map are refused before anything is sent.
    const CliResult outside = runCliCommand({"read", "100", "--tcp", tcp, "--retries", "1", "--timeout", "50"});
    EXPECT_EQ(outside.status, 2);
    // The register is refused as a usage error (status 2), not as a line failure. Short retries
    // and timeout keep the case fast if something were sent anyway.
    EXPECT_NE(outside.err.find("REG"), std::string::npos) << outside.err;
    EXPECT_TRUE(outside.out.empty());

    // The simulator is silent for other unit ids: reported as silence, not as a known wrong id.
    const CliResult wrongUnit = runCliCommand({"probe", "--tcp", tcp, "--unit", "5", "--retries", "1", "--timeout", "20"});
    EXPECT_EQ(wrongUnit.status, 1);
    // Status 1 with the message naming TCP and unit 5.
    EXPECT_EQ(wrongUnit.err, "Не удалось подключиться: шлюз не отвечает (TCP, unit 5)\n");
}

TEST(LinkCommands, UsageErrorsExitTwo)
{
    // Rejected here: no transport, two transports, unit 64, a malformed or out-of-range address or
    // port, registers outside the map for each transport, a write without a value, an unknown
    // parity, timeout 900, --addr with --usb, a misspelt --json, an unknown auto-connect mode and
    // an octet of 300.
    const QStringList cases[] = {
        {"read", "7"},                                        // no connection: never a default address
        {"read", "7", "--tcp", "127.0.0.1", "--rtu", "/dev/null"},
        {"read", "7", "--tcp", "127.0.0.1", "--unit", "64"},
        {"read", "7", "--tcp", "not-an-address"},
        {"read", "7", "--tcp", "127.0.0.1:70000"},
        {"read", "256", "--tcp", "127.0.0.1"},
        {"read", "64", "--tcp", "127.0.0.1"},
        {"read", "255", "--rtu", "/dev/null"},
        {"write", "64", "1", "--tcp", "127.0.0.1"},
        {"write", "0x80", "1", "--verify", "--usb", "/dev/null"},
        {"write", "7", "--tcp", "127.0.0.1"},
        {"read", "7", "--rtu", "/dev/null", "--parity", "mark"},
        {"read", "7", "--tcp", "127.0.0.1", "--timeout", "900"},
        {"read", "7", "--usb", "/dev/null", "--addr", "3"},
        {"image", "--tcp", "127.0.0.1", "--jsn"},
        {"settings", "set", "--auto-connect", "always"},
        {"settings", "set", "--tcp", "300.1.1.1:502"},
    };
    for (const QStringList& args : cases) {
        const CliResult r = runCliCommand(args);
        EXPECT_EQ(r.status, 2) << args.join(' ').toStdString() << r.err;
        EXPECT_NE(r.err.find("usage:"), std::string::npos) << args.join(' ').toStdString();
    }
}

TEST(LinkCommands, ConnectionFailuresExitOne)
{
    // Port 1 on localhost is expected to refuse the connection. Opening a missing serial device
    // fails with a different message, but both give status 1.
    const CliResult refused = runCliCommand({"read", "0", "--tcp", "127.0.0.1:1"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("Не удалось подключиться"), std::string::npos);
    const CliResult noPort = runCliCommand({"read", "0", "--rtu", "/nonexistent/tty"});
    EXPECT_EQ(noPort.status, 1);
    EXPECT_NE(noPort.err.find("Не удалось открыть порт!"), std::string::npos);
}

TEST(LinkCommands, SettingsSetAndShow)
{
    const QString path = brisa::dataFilePath("config.dat");
    // The file is removed first so that every field not set below keeps its default, as the
    // tcpTimeout check relies on.
    QFile::remove(path);
    const CliResult set = runCliCommand({"settings", "set", "--tcp", "127.0.0.1:1502", "--unit", "3", "--auto-connect", "tcp",
                               "--retries", "5"});
    ASSERT_EQ(set.status, 0) << set.err;
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    brisa::LinkSettingsRecord record;
    record.assignFromBytes(file.readAll());
    EXPECT_EQ(record.tcpOctet3, 127);
    EXPECT_EQ(record.tcpOctet0, 1);
    EXPECT_EQ(record.tcpPort, 1502);
    EXPECT_EQ(record.tcpUnitId, 3);
    EXPECT_EQ(record.tcpAutoConnect, 1);
    EXPECT_EQ(record.tcpSuccess, 1);
    EXPECT_EQ(record.retryCount, 5);
    EXPECT_EQ(record.tcpTimeout, 500); // untouched fields keep the defaults

    const CliResult show = runCliCommand({"settings", "show"});
    ASSERT_EQ(show.status, 0);
    EXPECT_NE(show.out.find("tcpPort 1502\n"), std::string::npos);
    EXPECT_NE(show.out.find("tcpAutoConnect 1\n"), std::string::npos);
    // Show prints one "name value" line per field, 28 lines in all, so this count also catches
    // fields that were added or dropped.
    EXPECT_EQ(std::count(show.out.begin(), show.out.end(), '\n'), 28);
}

TEST(LinkCommands, VerifiedWriteFailsOverEveryConnectionWhenTheRegisterKeepsItsValue)
{
    // The temporary folder holds the pseudo-terminal the simulator creates for its RTU side. It is
    // removed when the test ends.
    QTemporaryDir dir;
    const QString pty = dir.filePath("gw");
    brisa::test::SimProcess sim({"--tcp-port", "0", "--no-monitor", "--timing", "instant", "--rtu", pty});
    ASSERT_TRUE(sim.ready()) << sim.readyLine.toStdString();
    // The same simulator serves both transports, so both loops act on one register map.
    const QStringList connections[] = {{"--tcp", QStringLiteral("127.0.0.1:%1").arg(sim.tcpPort)}, {"--rtu", pty}};
    for (const QStringList& connection : connections) {
        SCOPED_TRACE(connection.join(' ').toStdString());
        // Register 0 is the device type: the gateway echoes the write and keeps 513.
        const CliResult refused = runCliCommand(QStringList{"write", "0", "5", "--verify", "--retries", "1"} + connection);
        EXPECT_EQ(refused.status, 1);
        EXPECT_NE(refused.err.find("Ошибка записи в регистр #0"), std::string::npos) << refused.err;
        EXPECT_EQ(runCliCommand(QStringList{"read", "0"} + connection).out, "513\n");
        // Register 33 accepts its value, so the same verified write succeeds. This shows the
        // failure above comes from the read-back, not from the transport.
        const CliResult taken = runCliCommand(QStringList{"write", "33", "5", "--verify"} + connection);
        EXPECT_EQ(taken.status, 0) << taken.err;
    }
    // The dump goes to the simulator's own control channel, bypassing the CLI, to confirm the
    // register state after both connections.
    const QJsonArray registers =
        QJsonDocument::fromJson(sim.command("dump").toUtf8()).object().value("registers").toArray();
    ASSERT_EQ(registers.size(), 64);
    EXPECT_EQ(registers.at(0).toInt(), 513);
    EXPECT_EQ(registers.at(33).toInt(), 5);
}

TEST(LinkCommands, ConfigDatThatIsNotARegularFileIsNamedAndNothingIsCreatedInTheWorkingDirectory)
{
    brisa::test::SimProcess sim({"--tcp-port", "0", "--no-monitor", "--timing", "instant"});
    ASSERT_TRUE(sim.ready());
    const QString config = brisa::dataFilePath("config.dat");
    QFile::remove(config);
    // A folder is created under the file's name, so opening it as a file must fail with the "not a
    // regular file" message.
    ASSERT_TRUE(QDir().mkpath(config)); // a folder where the file should be
    QTemporaryDir work;
    const QString before = QDir::currentPath();
    // A temporary working directory shows that no fallback copy of config.dat is written to the
    // current directory.
    ASSERT_TRUE(QDir::setCurrent(work.path()));

    const CliResult show = runCliCommand({"settings", "show"});
    EXPECT_EQ(show.status, 1);
    EXPECT_NE(show.err.find("не является обычным файлом: это папка"), std::string::npos) << show.err;
    const CliResult set = runCliCommand({"settings", "set", "--retries", "4"});
    EXPECT_EQ(set.status, 1);
    // A command that only reads the link settings goes on with the defaults and says why.
    const CliResult probe = runCliCommand({"probe", "--tcp", QStringLiteral("127.0.0.1:%1").arg(sim.tcpPort)});
    EXPECT_EQ(probe.status, 0) << probe.err;
    EXPECT_NE(probe.err.find("настройки связи по умолчанию"), std::string::npos) << probe.err;
    EXPECT_FALSE(QFile::exists(work.filePath("config.dat")));

    // The working directory and the data folder are restored at the end.
    ASSERT_TRUE(QDir::setCurrent(before));
    ASSERT_TRUE(QDir(config).removeRecursively());
}

TEST(LinkCommands, StoredFastPollIsFollowedUnlessTheCommandLineSaysOtherwise)
{
    brisa::test::SimProcess sim({"--tcp-port", "0", "--no-monitor", "--timing", "instant"});
    ASSERT_TRUE(sim.ready());
    const QString tcp = QStringLiteral("127.0.0.1:%1").arg(sim.tcpPort);
    // The lambda builds a connection exactly as a command would and reports only its fastPoll
    // flag. A failed open also counts as false.
    const auto fastPollOf = [&](QStringList flags) {
        flags << "--tcp" << tcp;
        brisa::cli::Args args(flags);
        const brisa::cli::ConnectionOptions options = brisa::cli::takeConnectionOptions(args);
        std::ostringstream out, err;
        brisa::cli::Output io{out, err};
        const auto connection = brisa::cli::CliConnection::open(options, io);
        return connection && connection->fastPoll();
    };
    const QString stored = brisa::dataFilePath(QString::fromLatin1(brisa::LinkOptions::FileName));
    QFile::remove(stored);
    // With no stored options, fast poll is off unless --fast-poll is given.
    EXPECT_FALSE(fastPollOf({}));
    EXPECT_TRUE(fastPollOf({"--fast-poll"}));

    QFile file(stored);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The stored LinkOptions become the default, and --no-fast-poll still overrides them. Giving
    // both flags at once is a usage error.
    file.write(brisa::LinkOptions{true}.toText());
    file.close();
    EXPECT_TRUE(fastPollOf({}));
    EXPECT_FALSE(fastPollOf({"--no-fast-poll"}));
    EXPECT_EQ(runCliCommand({"probe", "--tcp", tcp, "--fast-poll", "--no-fast-poll"}).status, 2);
    QFile::remove(stored);
}

TEST(LinkCommands, FixedTimeoutSwitchesTheAdaptationOff)
{
    brisa::test::SimProcess sim({"--tcp-port", "0", "--no-monitor", "--timing", "instant"});
    ASSERT_TRUE(sim.ready());
    const QString tcp = QStringLiteral("127.0.0.1:%1").arg(sim.tcpPort);
    const auto fixedOf = [&](QStringList flags) {
        flags << "--tcp" << tcp;
        brisa::cli::Args args(flags);
        const brisa::cli::ConnectionOptions options = brisa::cli::takeConnectionOptions(args);
        std::ostringstream out, err;
        brisa::cli::Output io{out, err};
        const auto connection = brisa::cli::CliConnection::open(options, io);
        // Reads the link's fixedTimeouts flag instead of fastPoll.
        return connection && connection->link().fixedTimeouts();
    };
    EXPECT_FALSE(fixedOf({}));
    EXPECT_TRUE(fixedOf({"--fixed-timeout"}));
    // A fixed 50 ms timeout is still enough for the instant-timing simulator, so the read returns
    // 513.
    const CliResult read = runCliCommand({"read", "0", "--tcp", tcp, "--fixed-timeout", "--timeout", "50"});
    EXPECT_EQ(read.status, 0) << read.err;
    EXPECT_EQ(read.out, "513\n");
    // --fixed-timeout is a bare switch, so a value after it is a usage error.
    EXPECT_EQ(runCliCommand({"read", "0", "--tcp", tcp, "--fixed-timeout", "yes"}).status, 2);
}

// The dali and gateway commands through the real simulator program over loopback Modbus TCP.
#include "cli/ConnectionOptions.h"
#include "cli/DaliCommands.h"
#include "core/gateway/GatewayAdmin.h"
#include "core/platform/Clock.h"
#include "core/platform/Prompts.h"
#include "core/platform/StatusLine.h"
#include "simulator/SimulatorProcess.h"

#include "common/TestSupport.h"

#include <QProcess>
#include <QTcpServer>
#include <QThread>

#include <gtest/gtest.h>

#include <sstream>

using namespace brisa;

namespace {

// Exit status, standard output and standard error of one command run.
struct CliRun {
    int status;
    std::string out;
    std::string err;
};

CliRun runCommand(const char* command, QStringList args, int port)
{
    // Every call opens its own connection to the given port with a single retry; the gateway
    // command gets no clock argument here.
    args << "--tcp" << QStringLiteral("127.0.0.1:%1").arg(port) << "--retries" << "1";
    std::ostringstream out;
    std::ostringstream err;
    cli::Output io{out, err};
    int status = 0;
    try {
        status = QString::fromLatin1(command) == QLatin1String("dali")
                     ? cli::runDaliCommand(args, cli::connectionOpener(), io)
                     : cli::runGatewayCommand(args, cli::connectionOpener(), io);
    } catch (const cli::UsageError& e) {
        err << e.what();
        status = 2;
    }
    return {status, out.str(), err.str()};
}

int freeLoopbackPort()
{
    // Listening on port 0 lets the system pick a free port; if listening fails, serverPort() gives
    // 0, which the caller rejects.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    // The probe closes when the function returns, so the port is free again but not reserved.
    return probe.serverPort();
}

struct TcpTest : ::testing::Test {
    sim::SimulatorProcess sim{test::binaryPath("brisa-gateway-sim")};
    void SetUp() override
    {
        // Every test starts its own simulator process; if it fails to start, the test stops with
        // the simulator's error text.
        ASSERT_TRUE(sim.start({"--scenario", test::sourcePath("scenarios/small.json"), "--timing", "instant",
                               "--no-monitor"}))
            << sim.errorText().toStdString();
    }
};

} // namespace

TEST_F(TcpTest, QueriesConfigurationAndBusFault)
{
    auto r = runCommand("dali", {"query", "--addr", "0", "query-device-type"}, sim.tcpPort());
    ASSERT_EQ(r.status, 0) << r.err;
    // The scenario file sets the device type, so the test only checks for a non-negative number.
    const int type = std::stoi(r.out);
    EXPECT_GE(type, 0);

    r = runCommand("dali", {"send", "--addr", "0", "store-dtr-as-max-level", "201"}, sim.tcpPort());
    EXPECT_EQ(r.status, 0) << r.err;
    r = runCommand("dali", {"query", "--addr", "0", "161"}, sim.tcpPort());
    EXPECT_EQ(r.out, "201\n");

    // The simulator's command channel confirms with a reply starting with "ok".
    ASSERT_EQ(sim.command("busfault on").left(2), "ok");
    r = runCommand("dali", {"send", "--all", "recall-max-level"}, sim.tcpPort());
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("bus fault"), std::string::npos) << r.err;
    // Gateway info is still reachable during the fault and reports it.
    r = runCommand("gateway", {"info", "--json"}, sim.tcpPort());
    EXPECT_NE(r.out.find("\"busFault\": true"), std::string::npos) << r.out;
}

TEST_F(TcpTest, SavedSettingsServeTheNewPortAfterTheReboot)
{
    const int newPort = freeLoopbackPort();
    ASSERT_GT(newPort, 0);
    {
        cli::Args args({"--tcp", QStringLiteral("127.0.0.1:%1").arg(sim.tcpPort())});
        std::ostringstream out, err;
        cli::Output io{out, err};
        auto connection = cli::CliConnection::open(cli::takeConnectionOptions(args), io);
        ASSERT_TRUE(connection) << err.str();
        ASSERT_TRUE(connection->probe());
        RecordingStatusLine status;
        RecordingPrompts prompts;
        ManualClock clock;
        gateway::GatewayAdmin admin(connection->access(), status, prompts, clock);
        ASSERT_TRUE(admin.refreshGatewayInfo());
        auto settings = gateway::TcpSettings::fromInfo(admin.info());
        settings.ip = {127, 0, 0, 1}; // the simulator listens on loopback whatever it is told
        settings.port = newPort;
        ASSERT_TRUE(admin.saveTcpSettings(settings));
    }
    const auto reboot = runCommand("gateway", {"reboot"}, sim.tcpPort());
    EXPECT_EQ(reboot.status, 0) << reboot.err;

    CliRun info{};
    // Polls the new port for up to 50 x 50 ms while the simulator restarts.
    for (int attempt = 0; attempt < 50; ++attempt) { // the simulator restarts its services
        info = runCommand("gateway", {"info"}, newPort);
        if (info.status == 0)
            break;
        QThread::msleep(50);
    }
    ASSERT_EQ(info.status, 0) << info.err;
    EXPECT_NE(info.out.find(QStringLiteral("TCP port:     %1").arg(newPort).toStdString()), std::string::npos)
        << info.out;
}

TEST_F(TcpTest, TheProgramItself)
{
    QProcess cli;
    // Runs the built program as a separate process; frame 65285 exits 0 and prints the reply state
    // first.
    cli.start(test::binaryPath("brisa-cli"),
              {"dali", "frame", "65285", "--tcp", QStringLiteral("127.0.0.1:%1").arg(sim.tcpPort())});
    ASSERT_TRUE(cli.waitForFinished(20000));
    EXPECT_EQ(cli.exitCode(), 0) << cli.readAllStandardError().toStdString();
    EXPECT_TRUE(cli.readAllStandardOutput().startsWith("reply state "));

    // With no target, the program exits with the usage-error status 2.
    cli.start(test::binaryPath("brisa-cli"), {"dali", "send", "--all"});
    ASSERT_TRUE(cli.waitForFinished(20000));
    EXPECT_EQ(cli.exitCode(), 2);
}

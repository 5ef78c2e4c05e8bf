// The DALI channel, the gateway operations and the dali/gateway commands of brisa-cli against the
// in-process simulated gateway with control gear on its line.
#include "cli/DaliCommands.h"
#include "core/dali/DaliChannel.h"
#include "core/gateway/GatewayAdmin.h"
#include "core/platform/Clock.h"
#include "core/platform/Prompts.h"
#include "core/platform/StatusLine.h"
#include "simulator/InMemoryGatewayAccess.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace brisa;
using brisa::sim::InMemoryGatewayAccess;

namespace {

// Each test gets its own simulated gateway, and the channel and the CLI runs share the same
// `access`, so register writes and prompts from either one can be checked in the same test.
struct SimulatorTest : ::testing::Test {
    // The tests rely on short addresses 0 to 2 answering, while 10 and 40 stay silent.
    InMemoryGatewayAccess access = InMemoryGatewayAccess::withControlGear(3);
    RecordingPrompts prompts;
    EmptyOfflineStore store;
    DaliChannel channel{access, prompts, store, [] { return 3; }};
    ManualClock clock;

    // Runs a brisa-cli "dali" or "gateway" command on the simulator; returns status, out, err.
    struct Run {
        int status;
        std::string out;
        std::string err;
    };
    // Runs the real command parsing and execution, with the connection step swapped for one that
    // returns this fixture's `access`, so whatever the command writes can be read back through
    // `access` and `gateway()`.
    Run cli(const char* command, const QStringList& args)
    {
        std::ostringstream out;
        std::ostringstream err;
        cli::Output io{out, err};
        const cli::LinkOpener opener = [this](cli::Args&, cli::Output&) {
            auto link = std::make_unique<cli::OpenedLink>();
            link->access = &access;
            // Dropping the link ends the simulated connection mode, and the reboot test checks for
            // exactly that.
            link->drop = [this] { access.setMode(ConnectionMode::None); };
            return link;
        };
        int status = 0;
        try {
            // Any command name other than "dali" goes to the gateway commands, which get the
            // fixture's manual clock.
            status = QString::fromLatin1(command) == QLatin1String("dali") ? cli::runDaliCommand(args, opener, io)
                                                                         : cli::runGatewayCommand(args, opener, io, clock);
        } catch (const cli::UsageError& e) {
            err << e.what();
            status = 2;
        }
        return {status, out.str(), err.str()};
    }
};

} // namespace

TEST_F(SimulatorTest, ALuminaireAnswersItsQueries)
{
    EXPECT_EQ(channel.QueryWithRetry(0, dali::cmd::QueryDeviceType).value(), 6);
    EXPECT_EQ(channel.QueryOnce(2, dali::cmd::QueryMaxLevel).value(), 254);
    // A single query to a silent address answers NoAnswer and raises no prompt; only the retrying
    // query below adds one message.
    EXPECT_EQ(channel.QueryOnce(10, dali::cmd::QueryDeviceType).kind(), DaliReply::Kind::NoAnswer);
    EXPECT_TRUE(prompts.messages.empty());
    EXPECT_EQ(channel.QueryWithRetry(10, dali::cmd::QueryDeviceType).kind(), DaliReply::Kind::NoAnswer);
    EXPECT_EQ(prompts.messages.size(), 1u);
}

TEST_F(SimulatorTest, AConfigurationCommandChangesTheLuminaire)
{
    // The value goes to address 1 alone, so address 0 keeps its maximum of 254.
    channel.StoreValue(1, dali::cmd::StoreDtrAsMaxLevel, 200);
    EXPECT_EQ(channel.QueryWithRetry(1, dali::cmd::QueryMaxLevel).value(), 200);
    EXPECT_EQ(channel.QueryWithRetry(0, dali::cmd::QueryMaxLevel).value(), 254);

    // Nobody is in group 4 yet, so this first store changes nothing; after address 0 joins, the
    // repeat stores scene 3 = 77 on address 0 only, and address 1 still answers 255.
    channel.StoreGroupValue(4, dali::cmd::StoreDtrAsScene0 + 3, 77); // nobody in group 4
    channel.SendConfig(0, dali::cmd::AddToGroup0 + 4);
    channel.StoreGroupValue(4, dali::cmd::StoreDtrAsScene0 + 3, 77);
    // Group 4 is bit 4 of the groups 0-7 byte, so the answer is 1 << 4 = 16.
    EXPECT_EQ(channel.QueryWithRetry(0, dali::cmd::QueryGroups0To7).value(), 1 << 4);
    EXPECT_EQ(channel.QueryWithRetry(0, dali::cmd::QuerySceneLevel0 + 3).value(), 77);
    EXPECT_EQ(channel.QueryWithRetry(1, dali::cmd::QuerySceneLevel0 + 3).value(), 255);
}

TEST_F(SimulatorTest, TheBusFaultBlocksEverything)
{
    access.gateway().setBusFault(true);
    // With the log cleared, register 25 (where sent frames land, see 0x8760 below) shows only
    // writes made during the fault.
    access.clearLog();
    channel.StoreValue(0, dali::cmd::StoreDtrAsMaxLevel, 100);
    EXPECT_EQ(channel.QueryWithRetry(0, dali::cmd::QueryMaxLevel).kind(), DaliReply::Kind::BusFault);
    // Even a raw frame is held back while the bus fault lasts.
    channel.SendFrame(0xFF, 0x05);
    EXPECT_TRUE(access.writtenValues(25).empty());
    EXPECT_TRUE(prompts.messages.empty());

    const auto send = cli("dali", {"send", "--all", "recall-max-level"});
    EXPECT_EQ(send.status, 1);
    EXPECT_NE(send.err.find("bus fault"), std::string::npos);
    EXPECT_TRUE(access.writtenValues(25).empty());

    // The store of 100 made during the fault never arrived, so the maximum is still 254.
    access.gateway().setBusFault(false);
    EXPECT_EQ(channel.QueryWithRetry(0, dali::cmd::QueryMaxLevel).value(), 254);
}

TEST_F(SimulatorTest, CliSendAndQuery)
{
    auto r = cli("dali", {"send", "--addr", "1", "store-dtr-as-max-level", "180"});
    EXPECT_EQ(r.status, 0) << r.err;
    // A configuration command to one device is read back: done only when the device holds it.
    EXPECT_EQ(r.out, "sent 0xA3B4\nsent 0x032A twice\nread back QUERY MAX LEVEL: 180\n");
    r = cli("dali", {"query", "--addr", "1", "query-max-level"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "180\n");
    // The numeric command 161 reads the same value as query-max-level, and --retry takes the
    // retrying query.
    r = cli("dali", {"query", "--addr", "1", "161", "--retry"});
    EXPECT_EQ(r.out, "180\n");
    r = cli("dali", {"query", "--addr", "40", "153"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "no answer\n");

    access.clearLog();
    // With --once, exactly one frame is written: group 3 with 96 (0x60) in the low byte.
    r = cli("dali", {"send", "--group", "3", "96", "--once"});
    EXPECT_EQ(access.writtenValues(25), std::vector<std::uint16_t>{0x8760});
    r = cli("dali", {"send", "--addr", "10", "999", "128"});
    // The value 128 appears as the low byte 0x80.
    EXPECT_EQ(r.out, "sent 0x1480\n");
    r = cli("dali", {"send", "--all", "RANDOMISE"});
    // The command name is matched regardless of case, and this command is sent twice.
    EXPECT_EQ(r.out, "sent 0xA700 twice\n");
    r = cli("dali", {"send", "--addr", "0", "query-device-type"});
    EXPECT_EQ(r.out, "sent 0x0199\nanswer 6\n");
    // An unanswered query prints no value.
    r = cli("dali", {"send", "--addr", "40", "query-max-level"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "sent 0x51A1\nno answer\n");
    // A value the device does not take (a minimum above its maximum) is not reported as stored.
    r = cli("dali", {"send", "--addr", "1", "store-dtr-as-min-level", "200"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("does not hold the value sent: QUERY MIN LEVEL answers 180"), std::string::npos) << r.err;
}

TEST_F(SimulatorTest, CliRefusesBadArguments)
{
    // Each case must fail as a usage error before anything is sent: a missing or doubled target,
    // address 64 outside 0-63, an unknown or out-of-range command, value 300 above a byte, a query
    // without an address, frame 65536 above 16 bits, and text that is not a number.
    const std::vector<QStringList> bad{
        {"send", "recall-max-level"},
        {"send", "--all", "--addr", "3", "5"},
        {"send", "--addr", "64", "5"},
        {"send", "--all", "no-such-command"},
        {"send", "--all", "999"},
        {"send", "--all", "5", "300"},
        {"send", "--all", "5", "7"},
        {"query", "--addr", "1", "258"},
        {"query", "161"},
        {"frame", "65536"},
        {"frame", "abc"},
        {"bogus"},
    };
    access.clearLog();
    for (const auto& args : bad)
        EXPECT_EQ(cli("dali", args).status, 2) << args.join(' ').toStdString();
    EXPECT_TRUE(access.writtenValues(25).empty());
}

TEST_F(SimulatorTest, CliTransparentFrame)
{
    const auto r = cli("dali", {"frame", "0x0199"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "reply state 3\nanswer 6\n");
    const auto none = cli("dali", {"frame", "65285"});
    // 65285 is 0xFF05, the same frame sent through the channel earlier; the reply state is not
    // fixed, so only the line's start is checked.
    EXPECT_EQ(none.out.rfind("reply state ", 0), 0u);
    EXPECT_NE(none.out.find("answer none"), std::string::npos);
}

TEST_F(SimulatorTest, CliGatewayInfoRelayAndReboot)
{
    auto r = cli("gateway", {"info", "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("\"tcpPort\": 1502"), std::string::npos) << r.out; // the simulator's factory port
    EXPECT_NE(r.out.find("\"mac\": \"00:1A:2B:3C:4D:5E\""), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\"busFault\": false"), std::string::npos);

    r = cli("gateway", {"relay", "2", "on"});
    EXPECT_EQ(r.status, 0) << r.err;
    // Switching relay 2 on puts 1 in register 28; relay 3 is refused as a usage error.
    EXPECT_EQ(access.gateway().readRegister(28), 1);
    r = cli("gateway", {"info"});
    EXPECT_NE(r.out.find("relay 2:      closed"), std::string::npos) << r.out;
    EXPECT_EQ(cli("gateway", {"relay", "3", "on"}).status, 2);

    r = cli("gateway", {"reboot"});
    EXPECT_EQ(r.status, 0);
    // A reboot writes 85 to register 32 and then drops the link.
    EXPECT_EQ(access.writtenValues(32), std::vector<std::uint16_t>{85});
    EXPECT_EQ(access.mode(), ConnectionMode::None);
}

TEST_F(SimulatorTest, SettingsTakeEffectAfterCommitAndReboot)
{
    RecordingStatusLine status;
    gateway::GatewayAdmin admin(access, status, prompts, clock);
    ASSERT_TRUE(admin.refreshGatewayInfo());
    // The settings start from what the gateway reports, so only the port and the monitor mode
    // change.
    auto settings = gateway::TcpSettings::fromInfo(admin.info());
    const int oldPort = settings.port;
    settings.port = oldPort + 10;
    settings.monitorModeSimple = true;
    EXPECT_TRUE(admin.saveTcpSettings(settings));
    // Saved values stay pending; the active port in register 15 changes only after the reboot, and
    // monitorModeSimple appears as 1 in register 18.
    EXPECT_EQ(access.gateway().active(15), oldPort); // not before the restart
    admin.reboot([] {});
    EXPECT_EQ(access.gateway().active(15), oldPort + 10);
    EXPECT_EQ(access.gateway().active(18), 1);
}

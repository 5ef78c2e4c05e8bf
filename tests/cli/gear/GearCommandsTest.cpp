/*
 * Tests the gear and level commands in process, over a simulated DALI line on a manual clock.
 * GearCli wraps one gateway built from a scenario and maps UsageError to exit status 2. Each test
 * runs commands, then checks either their text output or the settings held by the simulated gear
 * via gearAt. The tests cover readout, setting with read-back, .bls export and import, and factory
 * reset. They also cover apply-all, dimming curve, output range, test levels, locate, and level
 * conversions that need no gateway.
 */
#include "cli/CommandTable.h"
#include "cli/GearCommands.h"
#include "core/luminaires/BlsFile.h"
#include "core/platform/Clock.h"
#include "simulator/InMemoryGatewayAccess.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sstream>

using namespace brisa;

namespace {

// brisa-cli gear/level in process, over the in-process simulator on a manual clock.
struct GearCli {
    ManualClock clock;
    sim::InMemoryGatewayAccess gateway;

    // Each test supplies its own scenario JSON and so picks its own devices.
    explicit GearCli(const QByteArray& json)
        : gateway(sim::InMemoryGatewayAccess::fromScenario(sim::Scenario::fromJson(json), &clock))
    {
    }

    struct Result {
        int status;
        std::string out;
        std::string err;
    };
    Result run(const QStringList& args)
    {
        std::ostringstream out, err;
        cli::Output io{out, err};
        // Every run reuses this fixture's gateway, so settings written by one command are visible
        // to the next.
        const cli::NetworkLinkOpener opener = [this](cli::Args& a, cli::Output&) {
            a.finish();
            return std::optional<cli::NetworkLink>(cli::NetworkLink{&gateway, 3, nullptr, {}});
        };
        int status = 0;
        try {
            status = cli::runGearCommand(args, opener, clock, io);
        } catch (const cli::UsageError& e) {
            err << e.what();
            status = 2;
        }
        return {status, out.str(), err.str()};
    }
};

// A0 is type 6 gear in groups 0 and 3, with scene 0 at 254, fade time 4, fade rate 15 and firmware
// 2.7. A1 is type 5 gear. A2 is type 4 gear with load rating 3 and RMS load current 101.
const QByteArray Line = R"({"devices": [
    {"kind": "gear", "deviceType": 6, "shortAddress": 0, "groups": [0, 3], "scenes": {"0": 254},
     "fadeTime": 4, "fadeRate": 15, "firmware": "2.7", "memory": {"0": {"255": 60}}},
    {"kind": "gear", "deviceType": 5, "shortAddress": 1},
    {"kind": "gear", "deviceType": 4, "shortAddress": 2, "loadRating": 3, "rmsLoadCurrent": 101}]})";

// The level commands only convert numbers and need no gateway, so only stdout is returned.
std::string runLevel(const QStringList& args)
{
    std::ostringstream out, err;
    cli::Output io{out, err};
    cli::runLevelCommand(args, io);
    return out.str();
}

} // namespace

TEST(GearCommands, ShowPrintsTheReadout)
{
    GearCli cli(Line);
    const auto r = cli.run({QStringLiteral("show"), QStringLiteral("0")});
    EXPECT_EQ(r.status, 0) << r.err;
    // The fade time is shown with a comma as the decimal separator.
    EXPECT_NE(r.out.find("fade time: 4 (2,0с)"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("fade rate: 15 (2,8 steps/s)"), std::string::npos);
    EXPECT_NE(r.out.find("groups: 0,3"), std::string::npos);
    // Scenes without a level print as MASK; here only scene 0 has one.
    EXPECT_NE(r.out.find("scenes: 0=254 1=MASK"), std::string::npos);
    EXPECT_NE(r.out.find("firmware: Solvane Arclet v2.7"), std::string::npos);
    EXPECT_NE(r.out.find("dimming curve: logarithmic"), std::string::npos);

    const auto dimmer = cli.run({QStringLiteral("show"), QStringLiteral("2"), QStringLiteral("--json")});
    EXPECT_EQ(dimmer.status, 0) << dimmer.err;
    // The type 4 gear's raw rating 3 and current 101 appear in the JSON as 450 mA and 50 %.
    EXPECT_NE(dimmer.out.find("\"loadRatingMa\": 450"), std::string::npos) << dimmer.out;
    EXPECT_NE(dimmer.out.find("\"rmsLoadCurrentPercent\": 50"), std::string::npos);

    // An address with no device gives exit 1 and names the address on stderr.
    const auto absent = cli.run({QStringLiteral("show"), QStringLiteral("9")});
    EXPECT_EQ(absent.status, 1);
    EXPECT_NE(absent.err.find("no device answers at A9"), std::string::npos);
}

TEST(GearCommands, SetChangesOnlyWhatIsGivenAndReadsBack)
{
    GearCli cli(Line);
    // MASK as the power-on level stores 255, and scene 0 is cleared with MASK the same way. The
    // group list 5,15 becomes a bitmask with bits 5 and 15 set.
    const auto r = cli.run({QStringLiteral("set"), QStringLiteral("0"), QStringLiteral("--max"), QStringLiteral("200"),
                            QStringLiteral("--min"), QStringLiteral("30"), QStringLiteral("--power-on"), QStringLiteral("MASK"), QStringLiteral("--groups"),
                            QStringLiteral("5,15"), QStringLiteral("--scene"), QStringLiteral("2=100"),
                            QStringLiteral("--scene"), QStringLiteral("0=MASK")});
    EXPECT_EQ(r.status, 0) << r.err << r.out;
    const auto& g = cli.gateway.gearAt(0)->settings();
    EXPECT_EQ(g.maxLevel, 200);
    EXPECT_EQ(g.minLevel, 30);
    EXPECT_EQ(g.powerOnLevel, 255);
    EXPECT_EQ(g.groups, (1 << 5) | (1 << 15));
    EXPECT_EQ(g.scenes[2], 100);
    EXPECT_EQ(g.scenes[0], 255);
    EXPECT_EQ(g.fadeTime, 4); // kept
    EXPECT_EQ(g.fadeRate, 15);
    // set with no option at all is a usage error.
    EXPECT_EQ(cli.run({QStringLiteral("set"), QStringLiteral("0")}).status, 2);
}

TEST(GearCommands, StoreThatDoesNotReadBackFails)
{
    // A minimum below the physical minimum is raised by the gear: not what was written.
    GearCli cli(R"({"devices": [{"kind": "gear", "shortAddress": 0, "physicalMinLevel": 40, "minLevel": 40}]})");
    const auto r = cli.run({QStringLiteral("set"), QStringLiteral("0"), QStringLiteral("--min"), QStringLiteral("10")});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("min level: 10 -> 40"), std::string::npos) << r.err;
}

TEST(GearCommands, ExportImportFactoryAndApplyAll)
{
    QTemporaryDir dir;
    GearCli cli(Line);
    // The path is given without an extension; export appends .bls.
    const QString file = dir.filePath(QStringLiteral("a0"));
    const auto exported = cli.run({QStringLiteral("export"), QStringLiteral("0"), file});
    EXPECT_EQ(exported.status, 0) << exported.err;
    ASSERT_TRUE(QFile::exists(file + QStringLiteral(".bls")));

    // --part groups limits the import to group membership.
    const auto imported = cli.run({QStringLiteral("import"), QStringLiteral("1"), file + QStringLiteral(".bls"),
                                   QStringLiteral("--part"), QStringLiteral("groups")});
    EXPECT_EQ(imported.status, 0) << imported.err;
    EXPECT_EQ(cli.gateway.gearAt(1)->settings().groups, (1 << 0) | (1 << 3));
    EXPECT_EQ(cli.gateway.gearAt(1)->settings().scenes[0], 255); // scenes not taken

    // After factory, A0 has no groups and fade rate 7, while fade time stays at 4.
    const auto factory = cli.run({QStringLiteral("factory"), QStringLiteral("0")});
    EXPECT_EQ(factory.status, 0) << factory.err;
    EXPECT_EQ(cli.gateway.gearAt(0)->settings().groups, 0);
    EXPECT_EQ(cli.gateway.gearAt(0)->settings().fadeTime, 4);
    EXPECT_EQ(cli.gateway.gearAt(0)->settings().fadeRate, 7);

    EXPECT_EQ(cli.run({QStringLiteral("apply-all"), file + QStringLiteral(".bls")}).status, 1); // no --yes
    // With --yes, every gear takes the exported groups 0 and 3. That includes A0, whose groups
    // factory had just cleared.
    const auto all = cli.run({QStringLiteral("apply-all"), file + QStringLiteral(".bls"), QStringLiteral("--yes")});
    EXPECT_EQ(all.status, 0) << all.err;
    for (int a = 0; a < 3; ++a)
        EXPECT_EQ(cli.gateway.gearAt(a)->settings().groups, (1 << 0) | (1 << 3)) << a;

    // A file holding one garbage line is refused with exit 1. The message points at the line,
    // using the Russian word "Строка".
    QFile bad(dir.filePath(QStringLiteral("bad.bls")));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("x\r\n");
    bad.close();
    const auto refused = cli.run({QStringLiteral("import"), QStringLiteral("0"), bad.fileName()});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("Строка"), std::string::npos) << refused.err;
}

TEST(GearCommands, CurveRangeTestAndLocate)
{
    GearCli cli(Line);
    // linear is stored as curve 1.
    EXPECT_EQ(cli.run({QStringLiteral("curve"), QStringLiteral("0"), QStringLiteral("linear")}).status, 0);
    EXPECT_EQ(cli.gateway.gearAt(0)->settings().dimmingCurve, 1);
    // The type 5 gear accepts the 0-10 range and stores it as 0. The type 6 gear at A0 refuses it
    // with exit 1.
    EXPECT_EQ(cli.run({QStringLiteral("range"), QStringLiteral("1"), QStringLiteral("0-10")}).status, 0);
    EXPECT_EQ(cli.gateway.gearAt(1)->settings().outputRange, 0);
    EXPECT_EQ(cli.run({QStringLiteral("range"), QStringLiteral("0"), QStringLiteral("0-10")}).status, 1);
    // test level sets the actual level directly, and test off brings it to 0.
    EXPECT_EQ(cli.run({QStringLiteral("test"), QStringLiteral("0"), QStringLiteral("level"), QStringLiteral("100")}).status, 0);
    EXPECT_EQ(cli.gateway.gearAt(0)->actualLevel(), 100);
    EXPECT_EQ(cli.run({QStringLiteral("test"), QStringLiteral("0"), QStringLiteral("off")}).status, 0);
    EXPECT_EQ(cli.gateway.gearAt(0)->actualLevel(), 0);
    // Locating A1 sends it to 254 and drops A0 to 1.
    EXPECT_EQ(cli.run({QStringLiteral("locate"), QStringLiteral("1")}).status, 0);
    EXPECT_EQ(cli.gateway.gearAt(1)->actualLevel(), 254);
    EXPECT_EQ(cli.gateway.gearAt(0)->actualLevel(), 1);
    // blink is not a test form, so the run exits 2.
    EXPECT_EQ(cli.run({QStringLiteral("test"), QStringLiteral("0"), QStringLiteral("blink")}).status, 2);
}

TEST(LevelCommands, Conversions)
{
    // Level 229 converts to 50 %. 1 % converts to level 87, and 0 % gives 15.
    EXPECT_EQ(runLevel({QStringLiteral("percent"), QStringLiteral("229")}), "50\n");
    EXPECT_EQ(runLevel({QStringLiteral("from-percent"), QStringLiteral("1")}), "87\n");
    EXPECT_EQ(runLevel({QStringLiteral("from-percent"), QStringLiteral("0")}), "15\n");
}

/*
 * Runs the replace command, which finds a device missing from its short address and writes that
 * address's settings from a profile to the new device. The Cli fixture starts an in-memory line
 * with gear at A0 and A1 and writes a profile that matches this line exactly. It feeds the
 * command's confirmation prompt from a string, so each answer on the terminal can be tested.
 * Without y, or with nothing missing, the command exits 1. With y or --yes it exits 0 and the new
 * device gets the profile's max level, groups and scenes.
 */
#include "cli/CommandTable.h"
#include "cli/ReplaceCommands.h"
#include "core/platform/Clock.h"
#include "core/profiles/NetworkProfile.h"
#include "core/profiles/ProfileTasks.h"
#include "simulator/InMemoryGatewayAccess.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sstream>

using namespace brisa;

namespace {

// A1 differs from the defaults (group 2, max 180, scene 4 at 90), so a restore of those values can
// be told apart from factory settings.
const QByteArray Line = R"({"seed": 3, "devices": [
    {"kind": "gear", "deviceType": 6, "shortAddress": 0},
    {"kind": "gear", "deviceType": 6, "shortAddress": 1, "groups": [2], "maxLevel": 180, "scenes": {"4": 90}}]})";

struct Cli {
    ManualClock clock;
    // Member order matters: clock comes before gateway, and dir before profile, which is built
    // from dir's path.
    sim::InMemoryGatewayAccess gateway{sim::InMemoryGatewayAccess::fromScenario(sim::Scenario::fromJson(Line), &clock)};
    QTemporaryDir dir;
    QString profile = dir.filePath(QStringLiteral("site.dnp"));

    Cli()
    {
        // The plan: the line as it is now.
        std::vector<profiles::ProfileRecord> records;
        for (int a = 0; a < 2; ++a) {
            profiles::ProfileRecord r;
            r.name = QStringLiteral("LED");
            r.address = a;
            r.type = 6;
            r.fadeTime = 0;
            r.fadeRate = 7;
            r.minLevel = 1;
            // These records mirror the scenario: A1's groups bit 2 becomes groupsLow 0b100, and
            // every scene except A1's scene 4 holds 255.
            r.maxLevel = a == 1 ? 180 : 254;
            r.systemFailureLevel = 254;
            r.powerOnLevel = 254;
            r.groupsLow = a == 1 ? 0b100 : 0;
            r.groupsHigh = 0;
            r.scenes.fill(255);
            if (a == 1)
                r.scenes[4] = 90;
            records.push_back(r);
        }
        // Group names are left empty.
        std::array<QString, profiles::ProfileGroupCount> names;
        QFile f(profile);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(profiles::profileFileBytes(profiles::buildProfileDocument(records, names)));
    }
    struct Result {
        int status;
        std::string out;
        std::string err;
    };
    Result run(const QStringList& args, const std::string& answers = {})
    {
        std::ostringstream out, err;
        // The answers string stands in for the terminal: the command reads its y/N reply from this
        // stream.
        std::istringstream in(answers);
        cli::Output io{out, err};
        const cli::NetworkLinkOpener opener = [this](cli::Args& a, cli::Output&) {
            a.finish();
            return std::optional<cli::NetworkLink>(cli::NetworkLink{&gateway, 3, nullptr, {}});
        };
        int status = 0;
        try {
            status = cli::runReplaceCommand(args, opener, clock, in, io);
        } catch (const cli::UsageError& e) {
            err << e.what();
            status = 2;
        }
        return {status, out.str(), err.str()};
    }
};

} // namespace

TEST(ReplaceCommand, AsksOnTheTerminalAndDoesNothingWithoutY)
{
    Cli cli;
    // replaceGear puts a new driver in A1's place, so that A1 is missing when the command runs.
    ASSERT_TRUE(cli.gateway.gateway().line().replaceGear(1, 777));
    const auto no = cli.run({QStringLiteral("--from-profile"), cli.profile}, "n\n");
    EXPECT_EQ(no.status, 1);
    EXPECT_NE(no.err.find("[y/N]"), std::string::npos) << no.err;
    // Nothing written; the new driver has no short address again, as before the run.
    EXPECT_EQ(cli.gateway.gearAt(1), nullptr);
    EXPECT_NE(no.out.find("короткий адрес снят"), std::string::npos) << no.out;

    const auto yes = cli.run({QStringLiteral("--from-profile"), cli.profile}, "y\n");
    EXPECT_EQ(yes.status, 0) << yes.out << yes.err;
    ASSERT_NE(cli.gateway.gearAt(1), nullptr);
    EXPECT_NE(yes.out.find("A1 заменено: новое устройство, серийный номер "), std::string::npos) << yes.out;
    // After y, A1 answers again with the planned max level, groups and scene.
    EXPECT_EQ(cli.gateway.gearAt(1)->settings().maxLevel, 180);
    EXPECT_EQ(cli.gateway.gearAt(1)->settings().groups, 0b100);
    EXPECT_EQ(cli.gateway.gearAt(1)->settings().scenes[4], 90);
}

TEST(ReplaceCommand, YesReplacesWithoutAskingAndNothingMissingExitsOne)
{
    Cli cli;
    // With nothing missing there is nothing to replace, so status 1 even with --yes.
    const auto nothing = cli.run({QStringLiteral("--from-profile"), cli.profile, QStringLiteral("--yes")});
    EXPECT_EQ(nothing.status, 1);
    ASSERT_TRUE(cli.gateway.gateway().line().replaceGear(1, 778));
    const auto yes = cli.run({QStringLiteral("--from-profile"), cli.profile, QStringLiteral("--yes"),
                              QStringLiteral("--addr"), QStringLiteral("1")});
    EXPECT_EQ(yes.status, 0) << yes.out << yes.err;
    // --yes suppresses the [y/N] prompt entirely. --addr 1 names the address to fill.
    EXPECT_EQ(yes.err.find("[y/N]"), std::string::npos);
    ASSERT_NE(cli.gateway.gearAt(1), nullptr);
    EXPECT_EQ(cli.gateway.gearAt(1)->settings().maxLevel, 180);
}

TEST(ReplaceCommand, RefusesWithoutAPlan)
{
    Cli cli;
    // Without --from-profile the command refuses as a usage error. A profile path that does not
    // exist is a run failure (status 1).
    EXPECT_EQ(cli.run({QStringLiteral("--yes")}).status, 2);
    EXPECT_EQ(cli.run({QStringLiteral("--from-profile"), cli.dir.filePath(QStringLiteral("none.dnp"))}).status, 1);
}

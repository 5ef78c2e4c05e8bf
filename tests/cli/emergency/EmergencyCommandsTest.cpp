// brisa-cli emergency forms in process, over the in-process simulator.
#include "cli/CommandTable.h"
#include "cli/EmergencyCommands.h"
#include "core/emergency/TestLog.h"
#include "core/platform/Clock.h"
#include "simulator/ControlGear.h"
#include "simulator/InMemoryGatewayAccess.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sstream>

using namespace brisa;

namespace {

// Devices sit in the scenario list in this order: the type 6 gear at A3, then the emergency units
// at A40, A41 and A42, all on one ManualClock. A40 and A41 start healthy with charge 254. A42
// starts with charge 120 and a battery failure, so it is the unit meant to fail.
struct EmergencyCli {
    ManualClock clock;
    sim::InMemoryGatewayAccess gateway;

    EmergencyCli()
        : gateway(sim::InMemoryGatewayAccess::fromScenario(sim::Scenario::fromJson(R"({"devices": [
            {"kind": "gear", "deviceType": 6, "shortAddress": 3, "groups": [4]},
            {"kind": "gear", "deviceType": 1, "shortAddress": 40, "groups": [4],
             "emergency": {"ratedDurationMinutes": 180, "batteryCharge": 254, "failures": []}},
            {"kind": "gear", "deviceType": 1, "shortAddress": 41, "groups": [4],
             "emergency": {"ratedDurationMinutes": 180, "batteryCharge": 254, "failures": []}},
            {"kind": "gear", "deviceType": 1, "shortAddress": 42, "groups": [5],
             "emergency": {"ratedDurationMinutes": 180, "batteryCharge": 120, "failures": ["battery"]}}]})"),
                                                               &clock))
    {
    }
    struct Result {
        int status;
        std::string out;
        std::string err;
    };
    // Runs one emergency command in process and captures stdout and stderr. A UsageError thrown
    // while parsing becomes exit status 2, with its message on err. Otherwise the command's own
    // status is returned.
    Result run(const QStringList& args)
    {
        std::ostringstream out, err;
        cli::Output io{out, err};
        // Every run gets a link to this fixture's gateway, so state written by one run is still
        // there for the next. That state includes inhibit, settings and test results.
        const cli::NetworkLinkOpener opener = [this](cli::Args&, cli::Output&) {
            return std::optional<cli::NetworkLink>(cli::NetworkLink{&gateway, 3, nullptr, {}});
        };
        int status = 0;
        try {
            status = cli::runEmergencyCommand(args, opener, clock, io);
        } catch (const cli::UsageError& e) {
            err << e.what();
            status = 2;
        }
        return {status, out.str(), err.str()};
    }
    // The index is the position in the scenario list, not the short address: gear(1) is A40 and
    // gear(2) is A41. The static_cast relies on the device at that index being control gear.
    sim::ControlGear& gear(std::size_t i) { return static_cast<sim::ControlGear&>(gateway.gateway().line().device(i)); }
};

// Turns UTF-8 literals into the QStringList that the command parser takes.
QStringList args(std::initializer_list<const char*> list)
{
    QStringList l;
    for (const char* a : list)
        l << QString::fromUtf8(a);
    return l;
}

} // namespace

TEST(EmergencyCommands, FunctionTestOfAllWithOneWeakBatteryGoesIntoTheLog)
{
    EmergencyCli cli;
    const auto list = cli.run(args({"list"}));
    EXPECT_EQ(list.status, 0) << list.err;
    // Charge is shown as a share of 254. So 254 prints as 100 %, and 120 gives 120*100/254 = 47.2,
    // printed as 47 %.
    EXPECT_EQ(list.out, "A40 emergency battery 100 % failures none\n"
                        "A41 emergency battery 100 % failures none\n"
                        "A42 emergency battery 47 % failures battery failure\n");

    // --all reaches only the three emergency units; the type 6 gear at A3 gets no line.
    const auto test = cli.run(args({"test", "function", "--all", "--wait"}));
    EXPECT_EQ(test.status, 0) << test.err;
    EXPECT_EQ(test.out, "A40 function test: passed\n"
                        "A41 function test: passed\n"
                        "A42 function test: failed (battery failure)\n");

    // The log is opened after the run and must hold one record per unit, in address order. The
    // indexes below rely on that order.
    emergency::TestLog log;
    ASSERT_TRUE(log.open()) << log.problem().toStdString();
    const auto records = log.records();
    ASSERT_EQ(records.size(), 3u);
    EXPECT_FALSE(records[0].failed());
    EXPECT_FALSE(records[1].failed());
    EXPECT_TRUE(records[2].failed());
    EXPECT_EQ(records[2].address, 42);
    EXPECT_EQ(records[2].batteryCharge, 120);
    EXPECT_EQ(records[2].serial.size(), 16) << "the identification number of memory bank 0";

    const auto shown = cli.run(args({"log"}));
    EXPECT_EQ(shown.status, 0) << shown.err;
    // The log view repeats A42's failed outcome together with its charge as a percentage.
    EXPECT_NE(shown.out.find(" function test: failed (battery failure) battery 47 %"), std::string::npos) << shown.out;

    QTemporaryDir dir;
    const QString csv = dir.filePath(QStringLiteral("log.csv"));
    const auto exported = cli.run(QStringList{QStringLiteral("log"), QStringLiteral("--csv"), csv});
    EXPECT_EQ(exported.status, 0) << exported.err;
    QFile file(csv);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // The export begins with the UTF-8 byte-order mark and separates rows with CRLF. A header plus
    // three records gives four rows.
    ASSERT_TRUE(bytes.startsWith("\xEF\xBB\xBF"));
    const QStringList rows = QString::fromUtf8(bytes.mid(3)).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    ASSERT_EQ(rows.size(), 4);
    // Columns are separated by semicolons, and the header and outcome texts are in Russian.
    EXPECT_TRUE(rows[0].startsWith(QStringLiteral("Адрес;")));
    EXPECT_TRUE(rows[3].startsWith(QStringLiteral("42;"))) << rows[3].toStdString();
    EXPECT_TRUE(rows[3].contains(QStringLiteral(";не пройден: неисправность батареи;47 %;;неисправность батареи")))
        << rows[3].toStdString();
}

TEST(EmergencyCommands, GroupsSilenceAndRefusals)
{
    EmergencyCli cli;
    // group 4 holds A40 and A41 (the LED gear in it is no emergency unit)
    const auto group = cli.run(args({"test", "function", "--group", "4", "--wait"}));
    EXPECT_EQ(group.status, 0) << group.err;
    EXPECT_EQ(group.out, "A40 function test: passed\nA41 function test: passed\n");

    // nothing at A43: no answer, never passed, and exit 1
    const auto silent = cli.run(args({"test", "function", "--addr", "43", "--wait"}));
    // A missing device is reported as "no answer" and makes the exit status 1; it is not counted
    // as a pass.
    EXPECT_EQ(silent.status, 1);
    EXPECT_EQ(silent.out, "A43 function test: no answer\n");

    // an inhibited unit cannot start it and says so
    EXPECT_TRUE(cli.gear(2).setState(QStringLiteral("inhibit"), QStringLiteral("true")).isEmpty());
    const auto inhibited = cli.run(args({"test", "function", "--addr", "41", "--wait"}));
    EXPECT_EQ(inhibited.status, 1);
    EXPECT_EQ(inhibited.out, "A41 function test: not started (inhibit)\n");

    // a duration test asks first: without --yes nothing is sent
    cli.gateway.clearLog();
    const auto asked = cli.run(args({"test", "duration", "--all"}));
    EXPECT_EQ(asked.status, 1);
    EXPECT_NE(asked.err.find("add --yes"), std::string::npos);
    // The refused duration test must leave no write in register 25. With --yes and a single
    // address, the test runs and passes.
    EXPECT_TRUE(cli.gateway.writtenValues(25).empty());
    const auto duration = cli.run(args({"test", "duration", "--addr", "40", "--yes", "--wait"}));
    EXPECT_EQ(duration.status, 0) << duration.err;
    EXPECT_EQ(duration.out, "A40 duration test: passed\n");

    // usage errors
    EXPECT_EQ(cli.run(args({"test", "function"})).status, 2);
    EXPECT_EQ(cli.run(args({"test", "function", "--all", "--addr", "4"})).status, 2);
    EXPECT_EQ(cli.run(args({"test", "monthly", "--all"})).status, 2);
    EXPECT_EQ(cli.run(args({"set", "40"})).status, 2);
    EXPECT_EQ(cli.run(args({"set", "40", "--level", "255"})).status, 2);
}

TEST(EmergencyCommands, StatusAndSettingsReadBack)
{
    EmergencyCli cli;
    // A42's failures print as the raw byte 0x04 followed by their text. The charge prints as 47 %
    // (120 of 254), and the rated duration comes from the scenario.
    const auto status = cli.run(args({"status", "42"}));
    EXPECT_EQ(status.status, 0) << status.err;
    EXPECT_NE(status.out.find("failures: 0x04 неисправность батареи\n"), std::string::npos) << status.out;
    EXPECT_NE(status.out.find("battery: 47 %\n"), std::string::npos) << status.out;
    EXPECT_NE(status.out.find("rated duration: 180 мин\n"), std::string::npos) << status.out;

    // A3 is not an emergency unit, so status exits 1 and prints nothing on stdout.
    const auto none = cli.run(args({"status", "3"}));
    EXPECT_EQ(none.status, 1);
    EXPECT_TRUE(none.out.empty());

    // Each setting is written and reported on its own line. The check on gear(1), which is A40,
    // confirms the stored interval.
    const auto set = cli.run(args({"set", "40", "--level", "180", "--function-interval", "14", "--prolong", "6"}));
    EXPECT_EQ(set.status, 0) << set.err;
    EXPECT_EQ(set.out, "A40 emergency level 180\nA40 function test interval 14\nA40 prolong time 6\n");
    EXPECT_EQ(cli.gear(1).emergency()->settings().functionTestInterval, 14);

    // With no device at A43 the read-back has no value, shown as "--" in the error, and the exit
    // status is 1.
    const auto silentSet = cli.run(args({"set", "43", "--level", "100"}));
    EXPECT_EQ(silentSet.status, 1);
    EXPECT_NE(silentSet.err.find("reads back as --"), std::string::npos) << silentSet.err;
}

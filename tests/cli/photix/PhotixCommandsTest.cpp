/*
 * Drives the Photix subcommands (show, set, calibrate, identify) against an in-memory gateway with
 * one plain gear at A0 and one Photix at A4, on a manual clock. The fixture's run replaces the
 * real link opener and catches UsageError as status 2, so exit statuses match the rest of the CLI:
 * 0 for success, 1 for line or device failures, 2 for bad arguments. Results are checked both on
 * stdout and on the simulated device's stored settings.
 */
#include "core/platform/Clock.h"
#include "core/platform/Prompts.h"
#include "cli/PhotixCommands.h"
#include "simulator/InMemoryGatewayAccess.h"
#include "simulator/PhotixDevice.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <algorithm>

#include <sstream>

using namespace brisa;

namespace {

struct CliOutcome {
    int status;
    std::string out;
    std::string err;
};

struct PhotixCli {
    ManualClock clock;
    // The clock must be declared before access, because access is built from it during member
    // initialisation.
    sim::InMemoryGatewayAccess access = sim::InMemoryGatewayAccess::fromScenario(
        sim::Scenario::fromJson(R"({"devices": [
            {"kind": "gear", "shortAddress": 0},
            {"kind": "photix", "shortAddress": 4, "groups": [3], "lux": 480, "setpoint": 400,
             "firmware": "2.1", "serial": "0011-2233-4455-6677"}]})"),
        &clock);

    CliOutcome run(const QStringList& args)
    {
        std::ostringstream out;
        std::ostringstream err;
        cli::Output io{out, err};
        // The opener consumes the --tcp option so that argument parsing does not reject it, but
        // always hands back the in-memory access. Any --tcp value, even "x", reaches the same
        // simulated line.
        const cli::LinkOpener opener = [this](cli::Args& a, cli::Output&) {
            a.option("--tcp");
            auto link = std::make_unique<cli::OpenedLink>();
            link->access = &access;
            return link;
        };
        int status = 0;
        try {
            status = cli::runPhotixCommand(args, opener, io);
        } catch (const cli::UsageError& e) {
            err << e.what();
            status = 2;
        }
        return {status, out.str(), err.str()};
    }
    // device(1) is the second device in scenario order, the Photix, not short address 1. The
    // reference dynamic_cast throws std::bad_cast if that device is not a PhotixDevice.
    sim::PhotixDevice& device() { return dynamic_cast<sim::PhotixDevice&>(access.gateway().line().device(1)); }
};

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(PhotixCli, ShowPrintsEveryValue)
{
    PhotixCli cli;
    const CliOutcome r = cli.run({"show", "4", "--tcp", "127.0.0.1"});
    ASSERT_EQ(r.status, 0) << r.err;
    // Every line the show output must contain. The order of the lines is not checked.
    for (const char* line : {"address A4\n", "working on\n", "mode constant\n", "group 3\n", "setpoint 400\n",
                             "measured 480\n", "corrected 480\n", "calibrated no\n", "scene 0 65535 off\n",
                             "correction-rate 4 (1 ком./с)\n", "state 3 Constant Light\n"})
        EXPECT_TRUE(has(r.out, line)) << line << "\n" << r.out;

    const CliOutcome json = cli.run({"show", "4", "--json", "--tcp", "127.0.0.1"});
    ASSERT_EQ(json.status, 0);
    const QJsonObject o = QJsonDocument::fromJson(QByteArray::fromStdString(json.out)).object();
    EXPECT_EQ(o["setpoint"].toInt(), 400);
    EXPECT_EQ(o["mode"].toString(), "constant");
}

TEST(PhotixCli, SetWritesAndReadsBack)
{
    PhotixCli cli;
    // Several assignments go in one run. low=100 with high=20 is accepted, so no ordering between
    // the two levels is enforced.
    const CliOutcome r = cli.run({"set", "4", "working=off", "sound=off", "mode=threshold", "fade-time=5",
                           "correction-rate=2", "group=12", "setpoint=1000", "low=100", "high=20",
                           "scene=3:1234:on", "--tcp", "127.0.0.1"});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto& s = cli.device().settings();
    EXPECT_FALSE(cli.device().working());
    EXPECT_FALSE(cli.device().sound());
    // mode=threshold clears constant light.
    EXPECT_FALSE(cli.device().constantLight());
    EXPECT_EQ(s.fadeTime, 5);
    // correction-rate=2 is stored as 4. The value given on the command line is not the raw
    // register value.
    EXPECT_EQ(s.correctionRate, 4);
    EXPECT_EQ(s.groups, 1u << 12);
    EXPECT_EQ(s.setpoint, 1000);
    EXPECT_EQ(s.lowLevel, 100);
    EXPECT_EQ(s.highLevel, 20);
    EXPECT_EQ(s.scenes[3], 1234);
    // scene=3:1234:on sets both the level of scene 3 and bit 3 of the enable mask.
    EXPECT_EQ(s.sceneEnable, 1 << 3);

    // group=none clears every group bit, and setpoint=measured copies the current measured lux
    // (480) into the setpoint.
    ASSERT_EQ(cli.run({"set", "4", "group=none", "setpoint=measured", "--tcp", "x"}).status, 0);
    EXPECT_EQ(cli.device().settings().groups, 0u);
    EXPECT_EQ(cli.device().settings().setpoint, 480);
}

TEST(PhotixCli, CalibrateAndIdentify)
{
    PhotixCli cli;
    const CliOutcome r = cli.run({"calibrate", "4", "960", "--tcp", "x"});
    ASSERT_EQ(r.status, 0) << r.err;
    // Calibrating to 960 while the sensor measures 480 leaves measured unchanged and sets
    // corrected to the reference.
    EXPECT_EQ(r.out, "calibrated yes\nmeasured 480\ncorrected 960\n");
    const CliOutcome id = cli.run({"identify", "4", "--tcp", "x"});
    ASSERT_EQ(id.status, 0);
    EXPECT_TRUE(has(id.out, "model PHOTIX\n"));
    EXPECT_TRUE(has(id.out, "firmware v2.1\n"));
    EXPECT_TRUE(has(id.out, "serial 0011-2233-4455-6677\n"));
}

TEST(PhotixCli, CalibrateThatDidNotRunExitsOne)
{
    {
        // The start (command 201 to A4) never reaches the gateway: nothing more is sent.
        PhotixCli cli;
        // Only the request part of the start frame on register 25 is lost. The device therefore
        // never sees the start, and the command must stop there.
        cli.access.faults().loseWrites(25, 0x09C9, 1, sim::RequestFaults::WritePart::Request);
        const CliOutcome r = cli.run({"calibrate", "4", "960", "--tcp", "x"});
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(has(r.err, "the calibration did not run")) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_FALSE(cli.device().calibrating());
        const auto frames = cli.access.writtenValues(25);
        // Counts the frames the assertion message calls the reference. None may be written once
        // the start was lost.
        EXPECT_EQ(std::count(frames.begin(), frames.end(), 0x09CA), 0) << "no reference after a lost start";
    }
    {
        // A gateway that stays busy: the address could not be asked, which is not "no device".
        PhotixCli cli;
        // The busy count is far above any retry budget, so every query in the run gets a busy
        // answer.
        cli.access.faults().answerBusy(1000000);
        const CliOutcome r = cli.run({"calibrate", "4", "960", "--tcp", "x"});
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(has(r.err, "A4 could not be asked")) << r.err;
        EXPECT_EQ(r.out, "");
    }
}

TEST(PhotixCli, RefusesWhatIsNotAPhotix)
{
    PhotixCli cli;
    // A0 answers as plain gear and A9 does not answer at all. The two cases need distinct
    // messages.
    CliOutcome r = cli.run({"show", "0", "--tcp", "x"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(has(r.err, "not a Photix")) << r.err;
    r = cli.run({"show", "9", "--tcp", "x"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(has(r.err, "no device answers at A9")) << r.err;

    // Usage errors: no address, no assignments, an unknown key, low=255, scene 16, a non on/off
    // value, a reference of 70000, and an unknown subcommand.
    const QStringList bad[] = {
        {"show", "--tcp", "x"},           {"set", "4", "--tcp", "x"},           {"set", "4", "colour=red", "--tcp", "x"},
        {"set", "4", "low=255", "--tcp", "x"}, {"set", "4", "scene=16:1", "--tcp", "x"}, {"set", "4", "working=yes", "--tcp", "x"},
        {"calibrate", "4", "70000", "--tcp", "x"}, {"blink", "4"},
    };
    for (const QStringList& args : bad)
        EXPECT_EQ(cli.run(args).status, 2) << args.join(' ').toStdString();
}

} // namespace

// brisa-cli colour temperature forms in process, over the in-process simulator.
#include "cli/CommandTable.h"
#include "cli/GearCommands.h"
#include "core/platform/Clock.h"
#include "simulator/InMemoryGatewayAccess.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <sstream>

using namespace brisa;

namespace {

// A5 starts at 250 mirek, with power-on level 200 and scene 1 at 120. A6 has coolest 167 and
// warmest 400 mirek inside wider physical limits. A7 is type 6 gear without colour temperature.
struct TcCli {
    ManualClock clock;
    sim::InMemoryGatewayAccess gateway;

    TcCli()
        : gateway(sim::InMemoryGatewayAccess::fromScenario(sim::Scenario::fromJson(R"({"devices": [
            {"kind": "gear", "deviceType": 8, "shortAddress": 5, "powerOnLevel": 200, "scenes": {"1": 120},
             "colourTemperature": {"current": 250}},
            {"kind": "gear", "deviceType": 8, "shortAddress": 6,
             "colourTemperature": {"physicalCoolest": 143, "physicalWarmest": 455, "coolest": 167, "warmest": 400, "current": 333}},
            {"kind": "gear", "deviceType": 6, "shortAddress": 7}]})"), &clock))
    {
    }
    struct Result {
        int status;
        std::string out;
        std::string err;
    };
    // UsageError becomes status 2. Every run in one fixture talks to the same simulated gateway.
    Result run(const QStringList& args)
    {
        std::ostringstream out, err;
        cli::Output io{out, err};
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
    // The index follows the scenario list, so 0 is A5 and 1 is A6.
    const sim::ControlGearSettings::ColourTemperature& tc(std::size_t i)
    {
        return static_cast<sim::ControlGear&>(gateway.gateway().line().device(i)).settings().colour;
    }
};

QStringList args(std::initializer_list<const char*> list)
{
    QStringList l;
    for (const char* a : list)
        l << QString::fromUtf8(a);
    return l;
}

} // namespace

TEST(ColourCommands, ShowAddsTheColourLine)
{
    TcCli cli;
    const auto r = cli.run(args({"show", "5"}));
    EXPECT_EQ(r.status, 0) << r.err;
    // Kelvin is 1,000,000 / mirek, rounded, so 250 gives 4000 K. A5's range comes from 370 and 153
    // mirek, its limits as the JSON check shows: 2703 and 6536 K.
    EXPECT_NE(r.out.find("colour temperature 4000 K (250 mirek), range 2703..6536 K\n"), std::string::npos) << r.out;
    const auto other = cli.run(args({"show", "6"}));
    // A6 uses its configured limits: 400 mirek is 2500 K and 167 mirek is 5988 K. Its current 333
    // mirek prints as 3003 K.
    EXPECT_NE(other.out.find("colour temperature 3003 K (333 mirek), range 2500..5988 K\n"), std::string::npos) << other.out;
    const auto led = cli.run(args({"show", "7"}));
    EXPECT_EQ(led.status, 0);
    // Gear without colour temperature gets no colour line and still exits 0.
    EXPECT_EQ(led.out.find("colour temperature"), std::string::npos);

    const auto json = cli.run(args({"show", "5", "--json"}));
    const QJsonObject tc = QJsonDocument::fromJson(QByteArray::fromStdString(json.out)).object()["colourTemperature"].toObject();
    EXPECT_EQ(tc["mirek"].toInt(), 250);
    EXPECT_EQ(tc["kelvin"].toInt(), 4000);
    EXPECT_EQ(tc["coolestMirek"].toInt(), 153);
    EXPECT_EQ(tc["warmestMirek"].toInt(), 370);
    EXPECT_TRUE(tc["powerOnMirek"].isNull()) << "not set";
}

TEST(ColourCommands, ColourSetsActivatesAndReadsBack)
{
    struct Case { const char* address; const char* kelvin; int status; int mirek; const char* text; };
    // 3000 K rounds to 333 mirek, which reads back as 3003 K; the range ends map exactly to 153
    // and 370. Out-of-range values, type 6 gear and an absent address exit 1 and keep the stored
    // value. Kelvin values that fail parsing are usage errors.
    const Case cases[] = {
        {"5", "3000", 0, 333, "A5 colour temperature 3003 K (333 mirek)"},
        {"5", "6536", 0, 153, "A5 colour temperature 6536 K (153 mirek)"},
        {"5", "2703", 0, 370, "A5 colour temperature 2703 K (370 mirek)"},
        {"5", "7000", 1, 250, "outside the luminaire's range 2703..6536 K"},
        {"6", "6100", 1, 333, "outside the luminaire's range 2500..5988 K"},
        {"7", "4000", 1, -1, "not a tunable-white luminaire"},
        {"9", "4000", 1, -1, ""},
        {"5", "15", 2, 250, "KELVIN"},
        {"5", "warm", 2, 250, "KELVIN"},
    };
    for (const Case& c : cases) {
        // A fresh fixture per case keeps one case's write from carrying into the next.
        TcCli cli;
        const auto r = cli.run(args({"colour", c.address, c.kelvin}));
        EXPECT_EQ(r.status, c.status) << c.address << " " << c.kelvin << r.err;
        // The empty text for A9 matches any output; only its status is really checked.
        EXPECT_NE((r.out + r.err).find(c.text), std::string::npos) << r.out << r.err;
        if (c.mirek > 0)
            EXPECT_EQ(cli.tc(c.address[0] == '5' ? 0 : 1).current, c.mirek) << c.kelvin;
    }
}

TEST(ColourCommands, SetStoresColoursWithTheirLevels)
{
    TcCli cli;
    // 3000 K stores 333 mirek, 5000 K stores 200, and scene 1 stores 370. Scene 2 stores 153, and
    // it may carry a colour only because --scene gives it a level in the same command.
    const auto r = cli.run(args({"set", "5", "--power-on-colour", "3000", "--system-failure-colour", "5000",
                                 "--scene-colour", "1=2703", "--scene", "2=100", "--scene-colour", "2=6536"}));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("A5 colours stored"), std::string::npos) << r.out;
    EXPECT_EQ(cli.tc(0).powerOn, 333);
    EXPECT_EQ(cli.tc(0).systemFailure, 200);
    EXPECT_EQ(cli.tc(0).scenes[1], 370);
    EXPECT_EQ(cli.tc(0).scenes[2], 153);
    // Scene 3 was given no colour and keeps 0xFFFF.
    EXPECT_EQ(cli.tc(0).scenes[3], 0xFFFF);
    const auto json = cli.run(args({"show", "5", "--json"}));
    const QJsonObject tc = QJsonDocument::fromJson(QByteArray::fromStdString(json.out)).object()["colourTemperature"].toObject();
    EXPECT_EQ(tc["powerOnMirek"].toInt(), 333);

    // a scene without a level cannot carry a colour; gear without colour refuses; nothing is written
    TcCli other;
    const auto noLevel = other.run(args({"set", "5", "--scene-colour", "4=3000"}));
    EXPECT_EQ(noLevel.status, 1);
    EXPECT_NE(noLevel.err.find("scene 4 has no level"), std::string::npos) << noLevel.err;
    const auto led = other.run(args({"set", "7", "--power-on-colour", "3000"}));
    EXPECT_EQ(led.status, 1);
    EXPECT_NE(led.err.find("not a tunable-white luminaire"), std::string::npos) << led.err;
    // A scene colour without =KELVIN is a parse error, exit 2.
    EXPECT_EQ(other.run(args({"set", "5", "--scene-colour", "4"})).status, 2);
}

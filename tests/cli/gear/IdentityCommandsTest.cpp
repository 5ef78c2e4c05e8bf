/*
 * Checks the identity and diagnostics output of the gear commands. show adds GTIN and serial
 * number lines, or "no answer" when memory bank 0 is too short. health prints diagnostic values or
 * says they are not supported. The Cli fixture runs runGearCommand against a simulated line built
 * from scenario JSON and returns the exit status with the captured output.
 */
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

// Each run reuses the one simulated gateway built from the JSON. The command's status is returned
// as it is.
struct Cli {
    ManualClock clock;
    sim::InMemoryGatewayAccess gateway;
    explicit Cli(const QByteArray& json)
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
        const cli::NetworkLinkOpener opener = [this](cli::Args& a, cli::Output&) {
            a.finish();
            return std::optional<cli::NetworkLink>(cli::NetworkLink{&gateway, 3, nullptr, {}});
        };
        int status = cli::runGearCommand(args, opener, clock, io);
        return {status, out.str(), err.str()};
    }
};

// A0 has a 13-digit GTIN, a 16-digit serial and diagnostics. A1 has versionNumber 1 with an
// 8-digit serial. A2's bank 0 memory stops early, so its serial read gets no answer.
const QByteArray Line = R"({"devices": [
    {"kind": "gear", "deviceType": 6, "shortAddress": 0, "gtin": 4012345678901, "serial": "0011223344556677",
     "firmware": "2.7", "diagnostics": {"operatingTime": 7200, "thermalShutdownCounter": 3, "temperature": 41}},
    {"kind": "gear", "deviceType": 6, "shortAddress": 1, "versionNumber": 1, "gtin": 12, "serial": "CAFE0001"},
    {"kind": "gear", "deviceType": 6, "shortAddress": 2, "memory": {"0": {"0": 12}}}]})";

// True when line occurs anywhere in text.
bool has(const std::string& text, const char* line) { return text.find(line) != std::string::npos; }

} // namespace

TEST(GearIdentityCommands, ShowAddsGtinAndSerialNumberLines)
{
    Cli cli(Line);
    const auto dali2 = cli.run({QStringLiteral("show"), QStringLiteral("0")});
    EXPECT_EQ(dali2.status, 0) << dali2.err;
    // Firmware, GTIN and serial number print as consecutive lines.
    EXPECT_TRUE(has(dali2.out, "\nfirmware: 2.7\nGTIN: 4012345678901\nserial number: 0011223344556677\n")) << dali2.out;

    const auto old = cli.run({QStringLiteral("show"), QStringLiteral("1")});
    EXPECT_EQ(old.status, 0) << old.err;
    EXPECT_TRUE(has(old.out, "\nGTIN: 12\nserial number: CAFE0001\n")) << old.out; // 8 digits on 102:2009 gear

    // Bank 0 ends at 0x0C: the serial number does not answer.
    const auto cut = cli.run({QStringLiteral("show"), QStringLiteral("2")});
    EXPECT_EQ(cut.status, 1);
    EXPECT_TRUE(has(cut.out, "\nserial number: no answer\n")) << cut.out;

    const auto json = cli.run({QStringLiteral("show"), QStringLiteral("0"), QStringLiteral("--json")});
    const QJsonObject o = QJsonDocument::fromJson(QByteArray::fromStdString(json.out)).object();
    EXPECT_EQ(o.value(QStringLiteral("gtin")).toDouble(), 4012345678901.0);
    EXPECT_EQ(o.value(QStringLiteral("serialNumber")).toString(), QStringLiteral("0011223344556677"));
    EXPECT_EQ(o.value(QStringLiteral("identity")).toObject().value(QStringLiteral("part102")).toString(), QStringLiteral("2.0"));
    const auto cutJson = cli.run({QStringLiteral("show"), QStringLiteral("2"), QStringLiteral("--json")});
    // An unreadable serial is written as an explicit JSON null, not left out: a missing key would
    // not pass isNull.
    EXPECT_TRUE(QJsonDocument::fromJson(QByteArray::fromStdString(cutJson.out)).object().value(QStringLiteral("serialNumber")).isNull());
}

TEST(GearIdentityCommands, HealthPrintsBothBanksOrNotSupported)
{
    Cli cli(Line);
    const auto health = cli.run({QStringLiteral("health"), QStringLiteral("0")});
    EXPECT_EQ(health.status, 0) << health.err;
    // Operating time, thermal shutdown count and temperature come from A0's scenario entry. Supply
    // voltage and light source on time are not set there.
    EXPECT_TRUE(has(health.out, "control gear operating time: 7200 s\n")) << health.out;
    EXPECT_TRUE(has(health.out, "thermal shutdown counter: 3\n"));
    EXPECT_TRUE(has(health.out, "control gear temperature: 41 °C\n"));
    EXPECT_TRUE(has(health.out, "supply voltage: 230.0 V\n"));
    EXPECT_TRUE(has(health.out, "light source on time: 3240000 s\n"));

    // A device without diagnostics still exits 0, with a single not-supported line.
    const auto none = cli.run({QStringLiteral("health"), QStringLiteral("1")});
    EXPECT_EQ(none.status, 0);
    EXPECT_EQ(none.out, "diagnostics: not supported\n");

    // With no device at A9, health exits 1 and prints nothing on stdout.
    const auto absent = cli.run({QStringLiteral("health"), QStringLiteral("9")});
    EXPECT_EQ(absent.status, 1);
    EXPECT_TRUE(absent.out.empty());
}

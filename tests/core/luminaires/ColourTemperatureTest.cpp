/*
 * Tests ColourTemperature, which controls the colour of device type 8 gear, against the in-memory
 * simulator and a scripted fake gateway. Free helpers convert between kelvin and mirek and parse
 * kelvin text. Static builders return the exact 16-bit frames for activate, limits,
 * store-with-level and steps. The instance methods read, write and step through a DaliChannel, and
 * the tests check the frames logged in register 25. Each test builds its own Rig, so simulator
 * state and the frame log start fresh.
 */
#include "core/dali/CommandFacts.h"
#include "core/dali/DaliChannel.h"
#include "core/dali/FakeGateway.h"
#include "core/luminaires/ColourTemperature.h"
#include "core/luminaires/StepSequence.h"
#include "core/platform/Clock.h"
#include "core/platform/Prompts.h"
#include "core/procedure/BlockingDriver.h"
#include "simulator/InMemoryGatewayAccess.h"

#include <gtest/gtest.h>

using namespace brisa;
using namespace brisa::luminaires;

namespace {

// Members are built in the order they are declared. The clock exists before the gateway that uses
// it, and the channel and tc come after everything they refer to.
struct Rig {
    ManualClock clock;
    sim::InMemoryGatewayAccess gateway;
    RecordingPrompts prompts;
    EmptyOfflineStore store;
    DaliChannel channel{gateway, prompts, store, [] { return 3; }};
    ColourTemperature tc{channel, 3};

    explicit Rig(const QByteArray& json) : gateway(sim::InMemoryGatewayAccess::fromScenario(sim::Scenario::fromJson(json), &clock)) {}
    const sim::ControlGearSettings::ColourTemperature& simTc()
    {
        // Device 0 is the only device in the tunable scenario, and the cast treats it as control
        // gear.
        return static_cast<sim::ControlGear&>(gateway.gateway().line().device(0)).settings().colour;
    }
};

const QByteArray tunable = R"({"devices": [{"kind": "gear", "deviceType": 8, "shortAddress": 3, "powerOnLevel": 200,
    "scenes": {"2": 100}, "colourTemperature": {"physicalCoolest": 143, "physicalWarmest": 455, "coolest": 167,
    "warmest": 400, "current": 333}}]})";

} // namespace

TEST(ColourTemperature, KelvinAndMirekAtTheEdges)
{
    // Mirek is 1,000,000 divided by kelvin, rounded to the nearest whole number: 4000 K gives 250,
    // and 6536 K gives 152.99, so 153. 2,000,000 K gives 0.5 and still maps to 1, but 2,000,001 K,
    // 15 K and anything not positive fall outside the range and give nothing.
    const std::pair<int, std::optional<int>> toMirek[] = {
        {4000, 250}, {6536, 153}, {2703, 370}, {16, 62500}, {15, std::nullopt}, {1'000'000, 1},
        {2'000'000, 1}, {2'000'001, std::nullopt}, {0, std::nullopt}, {-4000, std::nullopt}};
    for (const auto& [kelvin, mirek] : toMirek)
        EXPECT_EQ(mirekFromKelvin(kelvin), mirek) << kelvin;
    // The reverse uses the same division, so 250 gives 4000, and MaxMirek still maps to 15 K.
    // MirekMask, zero, negative values and 70000 give nothing.
    const std::pair<int, std::optional<int>> toKelvin[] = {
        {250, 4000}, {153, 6536}, {370, 2703}, {1, 1'000'000}, {MaxMirek, 15},
        {MirekMask, std::nullopt}, {0, std::nullopt}, {-1, std::nullopt}, {70000, std::nullopt}};
    for (const auto& [mirek, kelvin] : toKelvin)
        EXPECT_EQ(kelvinFromMirek(mirek), kelvin) << mirek;
    // kelvinText shows the mask as its own not-set text and shows absent or zero values as --.
    EXPECT_EQ(kelvinText(250), QStringLiteral("4000 K"));
    EXPECT_EQ(kelvinText(MirekMask), QStringLiteral("не задана"));
    EXPECT_EQ(kelvinText(std::nullopt), QStringLiteral("--"));
    EXPECT_EQ(kelvinText(0), QStringLiteral("--"));
}

TEST(ColourTemperature, FrameSequences)
{
    using Frames = std::vector<std::uint16_t>;
    // Each frame is an address byte followed by a command byte. 0xC3 loads DTR1, 0xA3 loads DTR0,
    // 0xC5 loads DTR2 and 0xC1 enables the device type. Gear 3 is addressed as 0x07 and gear 63 as
    // 0x7F, which is (address << 1) | 1. A mirek value goes high byte to DTR1 and low byte to
    // DTR0, so 0x1234 gives 0xC312 then 0xA334. storeWithLevel puts the level in DTR0 and sends
    // the given command, 45 or 64 + 15 = 79 (0x2D, 0x4F), twice.
    const std::pair<Frames, Frames> cases[] = {
        // DTR1, DTR0, ENABLE DEVICE TYPE 8, SET TEMPORARY COLOUR TEMPERATURE, ENABLE, ACTIVATE
        {ColourTemperature::activateFrames(3, 250), {0xC300, 0xA3FA, 0xC108, 0x07E7, 0xC108, 0x07E2}},
        {ColourTemperature::activateFrames(63, 0x1234), {0xC312, 0xA334, 0xC108, 0x7FE7, 0xC108, 0x7FE2}},
        // DTR1, DTR0, DTR2 = limit, ENABLE, STORE COLOUR TEMPERATURE LIMIT twice
        {ColourTemperature::limitFrames(3, TcLimit::Warmest, 370), {0xC301, 0xA372, 0xC501, 0xC108, 0x07F2, 0x07F2}},
        {ColourTemperature::limitFrames(0, TcLimit::PhysicalWarmest, 153), {0xC300, 0xA399, 0xC503, 0xC108, 0x01F2, 0x01F2}},
        // the temporary colour, then DTR0 = level and the level store twice
        {ColourTemperature::storeWithLevelFrames(3, 300, 45, 200), {0xC301, 0xA32C, 0xC108, 0x07E7, 0xA3C8, 0x072D, 0x072D}},
        {ColourTemperature::storeWithLevelFrames(3, 200, 64 + 15, 254), {0xC300, 0xA3C8, 0xC108, 0x07E7, 0xA3FE, 0x074F, 0x074F}},
        {ColourTemperature::stepFrames(3, true), {0xC108, 0x07E8}},
        {ColourTemperature::stepFrames(3, false), {0xC108, 0x07E9}},
    };
    for (const auto& [frames, expected] : cases)
        EXPECT_EQ(frames, expected);
    // the command numbers are the ones the command facts name
    const std::pair<int, const char*> names[] = {{226, "ACTIVATE"}, {231, "SET TEMPORARY COLOUR TEMPERATURE"},
                                                 {232, "COLOUR TEMPERATURE STEP COOLER"},
                                                 {233, "COLOUR TEMPERATURE STEP WARMER"},
                                                 {242, "STORE COLOUR TEMPERATURE LIMIT"},
                                                 {249, "QUERY COLOUR TYPE FEATURES"}, {250, "QUERY COLOUR VALUE"}};
    // Links the command bytes above to the type 8 command table: 226 is 0xE2, 231 0xE7, 232 0xE8,
    // 233 0xE9, 242 0xF2, 249 0xF9 and 250 0xFA.
    for (const auto& [number, name] : names)
        EXPECT_EQ(dali::extendedCommandFacts(8, number)->name, QLatin1String(name));
}

TEST(ColourTemperature, ReadsEveryValueWithTheFloorOfFrames)
{
    Rig rig(tunable);
    // Activating 300 first makes the current value differ from the scenario's 333, so the read has
    // to fetch the live value. Clearing the log leaves only the frames sent by read.
    rig.tc.activate(300);
    rig.gateway.clearLog();
    const TcReading r = rig.tc.read();
    EXPECT_EQ(r.capable, true);
    EXPECT_EQ(r.current, 300);
    EXPECT_EQ(r.coolest, 167);
    EXPECT_EQ(r.warmest, 400);
    EXPECT_EQ(r.physicalCoolest, 143);
    EXPECT_EQ(r.physicalWarmest, 455);
    // Power-on and scene 2 have levels in the scenario but no stored colour, so they read back as
    // MirekMask rather than as absent.
    EXPECT_EQ(r.powerOn, MirekMask);
    EXPECT_EQ(r.scenes[2], MirekMask);
    // range() pairs the set coolest and warmest limits, not the physical ones.
    EXPECT_EQ(r.range(), (std::pair{167, 400}));
    const auto frames = rig.gateway.writtenValues(25);
    // Each frame written to register 25 is logged here, and the total must equal ReadFrameCount
    // exactly.
    EXPECT_EQ(static_cast<int>(frames.size()), ColourTemperature::ReadFrameCount);
    // the first value: DTR0 = 2, ENABLE, QUERY COLOUR VALUE, QUERY CONTENT DTR0
    EXPECT_EQ((std::vector<std::uint16_t>(frames.begin(), frames.begin() + 6)),
              (std::vector<std::uint16_t>{0xC108, 0x07F9, 0xA302, 0xC108, 0x07FA, 0x0798}));
    // a level colour: QUERY POWER ON LEVEL, DTR0 = 226 (report), ENABLE, QUERY COLOUR VALUE, DTR0
    EXPECT_EQ((std::vector<std::uint16_t>(frames.begin() + 22, frames.begin() + 27)),
              (std::vector<std::uint16_t>{0x07A3, 0xA3E2, 0xC108, 0x07FA, 0x0798}));
    EXPECT_TRUE(rig.prompts.messages.empty());
}

TEST(ColourTemperature, WriteStoresColoursWithTheirLevelsAndReadsBack)
{
    Rig rig(tunable);
    TcTargets targets;
    targets.current = 200;
    targets.powerOn = 300;
    targets.systemFailure = 250; // its level did not answer: not written
    targets.scenes[2] = 180;
    targets.scenes[5] = MirekMask; // not set: left alone
    TcLevels levels;
    levels.powerOn = 200;
    levels.scenes[2] = 100;
    bool ok = true;
    StepSequence steps(rig.tc.runner());
    // Current needs no level, and power-on and scene 2 both have a target and a level. That makes
    // the three steps counted below; system failure and scene 5 add none.
    rig.tc.addWriteSteps(steps, targets, levels, ok);
    steps.runToEnd();
    EXPECT_TRUE(ok);
    EXPECT_EQ(steps.count(), 3);
    const TcReading r = rig.tc.read();
    EXPECT_EQ(r.current, 200);
    EXPECT_EQ(r.powerOn, 300);
    EXPECT_EQ(r.systemFailure, MirekMask);
    EXPECT_EQ(r.scenes[2], 180);
    EXPECT_EQ(r.scenes[5], MirekMask);
    // Checking the simulator's stored power-on colour shows the write reached the gear itself.
    EXPECT_EQ(rig.simTc().powerOn, 300);

    // limits applied by the gear: a colour beyond the set limit is pulled inside
    EXPECT_TRUE(rig.tc.storeLimit(TcLimit::Coolest, 250));
    // Coolest is the smallest mirek, so raising that limit to 250 moves the current 200 up to 250.
    // One step warmer then adds one mirek, giving 251.
    EXPECT_EQ(rig.tc.readValue(TcSelector::Coolest), 250);
    EXPECT_EQ(rig.tc.readValue(TcSelector::Current), 250);
    EXPECT_TRUE(rig.tc.step(false));
    EXPECT_EQ(rig.tc.readValue(TcSelector::Current), 251);
}

TEST(ColourTemperature, UnansweredValuesStayEmpty)
{
    // gear of another type (a multi-type gear without type 8 too) stays silent to the colour
    // queries: the capability is asked once and nothing else is asked
    Rig other(R"({"devices": [{"kind": "gear", "deviceType": 6, "shortAddress": 3}]})");
    const TcReading r = other.tc.read();
    // capable stays nullopt rather than false because nothing answered, so tunable() is false and
    // range() gives nothing.
    EXPECT_EQ(r.capable, std::nullopt);
    EXPECT_FALSE(r.tunable());
    EXPECT_EQ(r.current, std::nullopt);
    EXPECT_EQ(r.range(), std::nullopt);
    EXPECT_EQ(kelvinText(r.current), QStringLiteral("--"));
    EXPECT_EQ(other.gateway.writtenValues(25).size(), 2u) << "ENABLE DEVICE TYPE 8 and one capability query";
    // Silence is an answer of its kind (no colour control); a probe that could not be sent is not.
    {
        std::optional<bool> capable;
        // failed starts as true, so the first run has to clear it.
        bool failed = true;
        procedure::runOnChannel(other.channel, other.tc.fetchCapable(capable, &failed));
        EXPECT_EQ(capable, std::nullopt);
        EXPECT_FALSE(failed);
        Rig gone(tunable);
        gone.gateway.setMode(ConnectionMode::None);
        procedure::runOnChannel(gone.channel, gone.tc.fetchCapable(capable, &failed));
        EXPECT_EQ(capable, std::nullopt);
        EXPECT_TRUE(failed);
    }

    // no gear at the address at all
    Rig empty(R"({"devices": []})");
    // With no device at address 3, the read gives no value rather than zero.
    EXPECT_EQ(empty.tc.readValue(TcSelector::Current), std::nullopt);

    // editor mode and no connection: nothing is sent and nothing answers
    for (const ConnectionMode mode : {ConnectionMode::Editor, ConnectionMode::None}) {
        // In both modes the frame log stays empty and activate reports false.
        Rig rig(tunable);
        rig.gateway.setMode(mode);
        const TcReading none = rig.tc.read();
        EXPECT_EQ(none.capable, std::nullopt);
        EXPECT_FALSE(rig.tc.activate(250));
        EXPECT_TRUE(rig.gateway.writtenValues(25).empty());
    }
}

TEST(ColourTemperature, ColourFieldsInKelvin)
{
    const std::pair<int, int> range{153, 370}; // 6536..2703 K
    struct Case { const char* text; bool ok; std::optional<int> mirek; };
    // Kelvin text is trimmed, converted with rounding and then checked against 153..370 mirek.
    // 2702 K is 370.1 mirek, which rounds to 370 and passes. 2690 K rounds to 372 and 6600 K to
    // 152, and both are rejected. Empty text and -- are accepted as no value.
    const Case cases[] = {{"", true, std::nullopt},      {"--", true, std::nullopt}, {" 4000 ", true, 250},
                          {"6536", true, 153},           {"2703", true, 370},        {"2702", true, 370}, {"2690", false, std::nullopt},
                          {"6600", false, std::nullopt}, {"abc", false, std::nullopt}, {"0", false, std::nullopt},
                          {"-4000", false, std::nullopt}};
    for (const Case& c : cases) {
        const ColourField f = parseColourField(QString::fromUtf8(c.text), range);
        EXPECT_EQ(f.ok, c.ok) << c.text;
        EXPECT_EQ(f.mirek, c.mirek) << c.text;
        EXPECT_EQ(f.problem.isEmpty(), c.ok) << c.text;
    }
    // The message gives the range in kelvin: 370 mirek gives the warm bound and 153 mirek the cool
    // one.
    EXPECT_EQ(parseColourField(QStringLiteral("1"), range).problem, QStringLiteral("Введите цветовую температуру от 2703 до 6536 K"));
}

TEST(ColourTemperature, HalfAnsweredValueIsNoValue)
{
    // A scripted gateway: QUERY COLOUR VALUE answers its high byte, QUERY CONTENT DTR0 stays silent.
    test::FakeGateway gw;
    RecordingPrompts prompts;
    EmptyOfflineStore store;
    DaliChannel channel{gw, prompts, store, [] { return 3; }};
    // For each frame written to register 25, the script sets registers 24 and 26 as the reply. The
    // colour query gets state 3 with data 0x01, and every other frame gets state 1.
    gw.onWrite = [&gw](std::uint8_t reg, std::uint16_t value) {
        if (reg != 25)
            return;
        const bool colourQuery = value == 0x07FA;
        gw.registers[24] = colourQuery ? 3 : 1;
        gw.registers[26] = colourQuery ? 0x01 : 0;
    };
    ColourTemperature tc(channel, 3);
    // The low byte never arrives, so the half value is dropped and not joined with an empty low
    // byte.
    EXPECT_EQ(tc.readValue(TcSelector::Current), std::nullopt);
    int colourQueries = 0;
    for (std::uint16_t frame : gw.framesWritten())
        colourQueries += frame == 0x07FA ? 1 : 0;
    // The count of 3 equals what the channel's constructor lambda returns.
    EXPECT_EQ(colourQueries, 3) << "the whole sequence is tried again, up to the retry count";
    EXPECT_EQ(kelvinText(tc.readValue(TcSelector::Current)), QStringLiteral("--"));
}

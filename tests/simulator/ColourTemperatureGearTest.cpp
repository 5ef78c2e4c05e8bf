// Colour temperature (device type 8) of the simulated control gear, driven through the gateway's
// registers in process.
#include "simulator/InMemoryGatewayAccess.h"
#include "simulator/Scenario.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace brisa;
using namespace brisa::sim;
using namespace std::chrono_literals;

namespace {

// The high byte is (address << 1) | 1 and the low byte is the command. For example, cmd(0, 250) =
// (1 << 8) | 250 = 0x01FA, for short address 0, the one gear on the line.
constexpr std::uint16_t cmd(int address, int command) { return static_cast<std::uint16_t>((((address << 1) | 1) << 8) | command); }
// These helpers put the value in the low byte under a fixed high byte. Callers keep it within
// 0..255, for example by splitting mirek values with `>> 8` and `& 0xFF`.
constexpr std::uint16_t dtr0(int v) { return static_cast<std::uint16_t>(0xA300 | v); }
constexpr std::uint16_t dtr1(int v) { return static_cast<std::uint16_t>(0xC300 | v); }
constexpr std::uint16_t dtr2(int v) { return static_cast<std::uint16_t>(0xC500 | v); }
constexpr std::uint16_t enable8 = 0xC108;
// Mask is what the two-byte colour read returns when both bytes are 255: (255 << 8) | 255.
constexpr int Mask = 0xFFFF;

struct TcBus {
    // A single gear of the given device type, 8 by default, sharing the test's manual clock.
    explicit TcBus(int type = 8) : access(InMemoryGatewayAccess::withControlGear(1, type, true, &clock)) {}
    std::optional<int> query(std::uint16_t frame)
    {
        send(frame);
        // Only an Answer state yields a value. Any other state, such as no reply from a gear,
        // gives nullopt.
        if (access.readRegister(reg::DaliState) != dali_state::Answer)
            return std::nullopt;
        return access.readRegister(reg::DaliAnswer);
    }
    void send(std::uint16_t frame)
    {
        EXPECT_EQ(access.writeRegister(reg::DaliFrame, frame, true), 1);
        // Every frame advances the shared clock by 25 ms. Two frames sent this way, back to back,
        // count as a repeated command, and a single one does not.
        clock.sleep(25ms);
    }
    void sendTwice(std::uint16_t frame)
    {
        send(frame);
        send(frame);
    }
    // QUERY COLOUR VALUE: the high byte answers, the low one is read from DTR0.
    std::optional<int> colourValue(int selector)
    {
        send(dtr0(selector));
        send(enable8);
        // Command 250 answers the high byte and leaves the low byte in DTR0, which command 152
        // then reads. For selector 2 the answers 0 and 250 combine to 250.
        const auto high = query(cmd(0, 250));
        const auto low = query(cmd(0, 152));
        if (!high || !low)
            return std::nullopt;
        return (*high << 8) | *low;
    }
    void setTemporary(int mirek)
    {
        // Example: 300 mirek goes out as DTR1 = 1 and DTR0 = 44.
        send(dtr1(mirek >> 8));
        send(dtr0(mirek & 0xFF));
        send(enable8);
        send(cmd(0, 231));
    }
    void activate(int mirek)
    {
        // ACTIVATE (226) applies the temporary colour and needs its own ENABLE DEVICE TYPE 8 just
        // before it.
        setTemporary(mirek);
        send(enable8);
        send(cmd(0, 226));
    }
    void storeLimit(int which, int mirek)
    {
        send(dtr1(mirek >> 8));
        send(dtr0(mirek & 0xFF));
        // DTR2 selects the limit (0–3). The store command only takes effect when sent twice.
        send(dtr2(which));
        send(enable8);
        sendTwice(cmd(0, 242));
    }
    const ControlGearSettings::ColourTemperature& tc()
    {
        // Device 0 is the single gear created in the constructor, so the cast to ControlGear
        // holds.
        return static_cast<ControlGear&>(access.gateway().line().device(0)).settings().colour;
    }

    ManualClock clock;
    InMemoryGatewayAccess access;
};

} // namespace

TEST(ColourTemperatureGear, AnswersFeaturesAndDefaultValues)
{
    TcBus bus;
    bus.send(enable8);
    // Command 249 answers the feature byte.
    EXPECT_EQ(bus.query(cmd(0, 249)), 0x02) << "Tc capable";
    // Defaults are current 250, coolest 153 and warmest 370 (selectors 128–131), and Mask both for
    // selector 194 with no temporary colour and for an unknown selector.
    const std::pair<int, int> values[] = {{2, 250}, {128, 153}, {129, 153}, {130, 370}, {131, 370}, {194, Mask}, {77, Mask}};
    for (const auto& [selector, mirek] : values)
        EXPECT_EQ(bus.colourValue(selector), mirek) << "selector " << selector;
}

TEST(ColourTemperatureGear, GearWithoutTypeEightStaysSilent)
{
    // A gear of type 6 answers neither the type-8 feature query nor a colour query.
    TcBus bus(6);
    bus.send(enable8);
    EXPECT_EQ(bus.query(cmd(0, 249)), std::nullopt);
    bus.send(dtr0(2));
    bus.send(enable8);
    EXPECT_EQ(bus.query(cmd(0, 250)), std::nullopt);
}

TEST(ColourTemperatureGear, ActivateKeepsTheColourInsideTheLimits)
{
    struct Case { int mirek; int current; bool outOfRange; };
    // The activated colour is clamped to 153..370. The status query (248) always has 0x20 set in
    // these cases and adds 0x02 only when clamping happened.
    const Case cases[] = {{200, 200, false}, {153, 153, false}, {370, 370, false},
                          {152, 153, true},  {100, 153, true},  {371, 370, true}, {1000, 370, true}};
    for (const Case& c : cases) {
        TcBus bus;
        bus.activate(c.mirek);
        EXPECT_EQ(bus.colourValue(2), c.current) << c.mirek;
        bus.send(enable8);
        EXPECT_EQ(bus.query(cmd(0, 248)), 0x20 | (c.outOfRange ? 0x02 : 0)) << c.mirek;
    }
}

TEST(ColourTemperatureGear, TemporaryColourWaitsForActivate)
{
    TcBus bus;
    bus.setTemporary(300);
    // Before ACTIVATE, the temporary colour shows only under selector 194. The current colour is
    // unchanged.
    EXPECT_EQ(bus.colourValue(194), 300);
    EXPECT_EQ(bus.colourValue(2), 250);
    bus.send(enable8);
    bus.send(cmd(0, 226));
    EXPECT_EQ(bus.colourValue(2), 300);
    // Activating consumes the temporary colour, so it reads back as Mask.
    EXPECT_EQ(bus.colourValue(194), Mask) << "used up";
    // ACTIVATE without ENABLE DEVICE TYPE 8 is a standard command the gear does not act on
    bus.setTemporary(200);
    bus.send(cmd(0, 226));
    EXPECT_EQ(bus.colourValue(2), 300);
}

TEST(ColourTemperatureGear, LimitsStayInsideThePhysicalRangeAndPullTheCurrentColour)
{
    struct Case { int which; int mirek; int coolest; int warmest; int current; };
    const Case cases[] = {
        {0, 200, 200, 370, 250}, // coolest limit
        {0, 100, 153, 370, 250}, // below the physical coolest
        {0, 300, 300, 370, 300}, // current pulled warmer
        {0, 400, 370, 370, 370}, // above the physical warmest: the warmest limit
        {1, 300, 153, 300, 250}, // warmest limit
        {1, 200, 153, 200, 200}, // current pulled cooler
        {1, 100, 153, 153, 153}, // below the physical coolest: both limits at it
        {2, 180, 180, 370, 250}, // physical coolest moves the coolest with it
        {3, 240, 153, 240, 240}, // physical warmest moves the warmest and the current
        {0, Mask, 153, 370, 250}, // MASK changes nothing
        {5, 200, 153, 370, 250}, // unknown selector
    };
    // Each case starts from a fresh gear with default limits.
    for (const Case& c : cases) {
        TcBus bus;
        bus.storeLimit(c.which, c.mirek);
        EXPECT_EQ(bus.colourValue(128), c.coolest) << c.which << " " << c.mirek;
        EXPECT_EQ(bus.colourValue(130), c.warmest) << c.which << " " << c.mirek;
        EXPECT_EQ(bus.colourValue(2), c.current) << c.which << " " << c.mirek;
    }
}

TEST(ColourTemperatureGear, LimitStoreSentOnceIsIgnored)
{
    TcBus bus;
    bus.send(dtr1(0));
    bus.send(dtr0(200));
    bus.send(dtr2(0));
    bus.send(enable8);
    bus.send(cmd(0, 242));
    // A single store leaves the coolest limit at its default 153.
    EXPECT_EQ(bus.colourValue(128), 153);
}

TEST(ColourTemperatureGear, PowerOnSystemFailureAndSceneColoursGoWithTheirLevels)
{
    TcBus bus;
    // Storing a level takes the pending temporary colour with it and uses it up. The power-on
    // level gets 300, scene 3 gets 170, and the system-failure level finds none left and gets
    // Mask.
    bus.setTemporary(300);
    bus.send(dtr0(200));
    bus.sendTwice(cmd(0, 45)); // SET POWER ON LEVEL
    bus.setTemporary(170);
    bus.send(dtr0(100));
    bus.sendTwice(cmd(0, 64 + 3)); // SET SCENE 3
    bus.send(dtr0(50));
    bus.sendTwice(cmd(0, 44)); // SET SYSTEM FAILURE LEVEL without a temporary colour

    EXPECT_EQ(bus.tc().powerOn, 300);
    EXPECT_EQ(bus.tc().scenes[3], 170);
    EXPECT_EQ(bus.tc().systemFailure, Mask);
    // the level queries put their colour into the report colour
    EXPECT_EQ(bus.query(cmd(0, 163)), 200);
    EXPECT_EQ(bus.colourValue(226), 300);
    EXPECT_EQ(bus.query(cmd(0, 176 + 3)), 100);
    EXPECT_EQ(bus.colourValue(226), 170);
    EXPECT_EQ(bus.query(cmd(0, 164)), 50);
    EXPECT_EQ(bus.colourValue(226), Mask);

    // going to the scene takes its colour; leaving the scene drops it
    bus.send(cmd(0, 16 + 3));
    EXPECT_EQ(bus.colourValue(2), 170);
    // Command 80 + 3, sent twice, removes the gear from scene 3 and also sets that scene's colour
    // to Mask.
    bus.sendTwice(cmd(0, 80 + 3));
    EXPECT_EQ(bus.tc().scenes[3], Mask);
}

TEST(ColourTemperatureGear, ScenarioValuesAreChecked)
{
    const auto gear = [](const char* json) {
        return controlGearFromJson(QJsonDocument::fromJson(json).object(), 1);
    };
    // Every colour field given in JSON is taken as is when it is consistent.
    const auto s = gear(R"({"deviceType": 8, "colourTemperature": {"physicalCoolest": 143, "physicalWarmest": 455,
                           "coolest": 167, "warmest": 400, "current": 333}})");
    EXPECT_EQ(s.colour.physicalCoolest, 143);
    EXPECT_EQ(s.colour.warmest, 400);
    EXPECT_EQ(s.colour.current, 333);
    // Type 255 with 8 among its types accepts the colour block. An empty block keeps the default
    // current colour 250.
    EXPECT_EQ(gear(R"({"deviceType": 255, "types": [6, 8], "colourTemperature": {}})").colour.current, 250);
    // Rejected cases: a colour block on a type-6 gear, a current colour below the default physical
    // coolest of 153, coolest above warmest, a value beyond 16 bits, and a block that is not an
    // object.
    for (const char* bad : {R"({"deviceType": 6, "colourTemperature": {}})",
                            R"({"deviceType": 8, "colourTemperature": {"current": 100}})",
                            R"({"deviceType": 8, "colourTemperature": {"coolest": 300, "warmest": 200}})",
                            R"({"deviceType": 8, "colourTemperature": {"physicalWarmest": 70000}})",
                            R"({"deviceType": 8, "colourTemperature": 250})"})
        EXPECT_THROW(gear(bad), std::exception) << bad;
}

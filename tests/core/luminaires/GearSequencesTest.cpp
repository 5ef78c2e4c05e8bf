/*
 * Tests the gear read, store, store-all and read-back sequences and the frame helpers over the
 * in-process simulator. GearReadout, GearStore, GearStoreAll and GearReadBack each expose a step
 * sequence, which a test steps through or runs to the end, reading progress between steps. The
 * simulator's register 25 log shows the exact frames sent, and the simulated gear's settings show
 * what arrived. A recording offline store covers editor mode, where settings go to the store and
 * not onto the line. checkStored is tested on readings built directly from the wanted settings.
 */
#include "core/dali/DaliChannel.h"
#include "core/dali/DaliFrames.h"
#include "core/luminaires/GearReadBack.h"
#include "core/luminaires/GearReadout.h"
#include "core/luminaires/GearWrite.h"
#include "core/platform/Clock.h"
#include "core/platform/Prompts.h"
#include "simulator/InMemoryGatewayAccess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

using namespace brisa;
using namespace brisa::luminaires;

namespace {

// The main channel over the in-process simulator with the given scenario.
struct Rig {
    // Members are declared in the order they are built: the gateway uses the clock, and the
    // channel uses the gateway, prompts and store.
    ManualClock clock;
    sim::InMemoryGatewayAccess gateway;
    RecordingPrompts prompts;
    EmptyOfflineStore store;
    DaliChannel channel{gateway, prompts, store, [] { return 3; }};

    explicit Rig(const QByteArray& json) : gateway(sim::InMemoryGatewayAccess::fromScenario(sim::Scenario::fromJson(json), &clock)) {}
};

// An offline store that records the settings it is given.
class RecordingStore final : public OfflineStore {
public:
    // Reports no stored value for any query, so only the recorded settings matter.
    std::optional<int> storeQuery(int, int) override { return std::nullopt; }
    // Keeps each call as address, command and value, in call order.
    int storeSetting(int address, int command, int value) override
    {
        settings.push_back({address, command, value});
        return Done;
    }
    std::vector<std::array<int, 3>> settings;
};

} // namespace

TEST(GearReadout, ReadsEveryValueInOrderWithProgress)
{
    Rig rig(R"({"devices": [{"kind": "gear", "shortAddress": 3, "fadeTime": 4, "fadeRate": 15, "minLevel": 20,
               "maxLevel": 200, "physicalMinLevel": 10, "powerOnLevel": 255, "groups": [0, 3, 15],
               "scenes": {"0": 254}, "actualLevel": 100, "firmware": "2.7", "memory": {"0": {"255": 60}}}]})");
    GearReadout readout(rig.channel, 3, 6);
    std::vector<int> progress;
    // step() returns false when the sequence ends. Progress is sampled after each step, starting
    // at 5 and ending at 100.
    while (readout.steps().step())
        progress.push_back(readout.progress());
    EXPECT_EQ(progress.front(), 5);
    EXPECT_EQ(progress.back(), 100);
    const GearReading& r = readout.reading();
    // The fade byte holds the time in its high nibble and the rate in its low nibble, so 4 and 15
    // give 0x4F. Rate 15 is reported as index 14.
    EXPECT_EQ(r.fadeByte, 0x4F);
    EXPECT_EQ(r.fadeTime(), 4);
    EXPECT_EQ(r.fadeRateIndex(), 14);
    EXPECT_EQ(r.minLevel, 20);
    EXPECT_EQ(r.maxLevel, 200);
    EXPECT_EQ(r.physicalMinimum, 10);
    // Groups 0, 3 and 15 set bits 0, 3 and 15: 0x0001 + 0x0008 + 0x8000 = 0x8009.
    EXPECT_EQ(r.groupMask(), 0x8009);
    EXPECT_EQ(r.scenes[0], 254);
    // Scene 1 is not in the scenario and reads as 255.
    EXPECT_EQ(r.scenes[1], 255);
    EXPECT_EQ(r.actualLevel, 100);
    EXPECT_EQ(r.firmware, QStringLiteral("Solvane Arclet v2.7"));
    EXPECT_TRUE(r.missing().isEmpty());
    EXPECT_TRUE(rig.prompts.messages.empty());

    // The query order on the line: fade, max, min, system failure, power on, physical minimum,
    // groups 0-7 and 8-15, status, actual level, scenes 0..15.
    std::vector<int> queries;
    // Keeps only frames for gear 3 (address byte 0x07) whose command is a query from 144 to 193.
    // This drops enables, DTR loads and memory reads.
    for (std::uint16_t frame : rig.gateway.writtenValues(25))
        if ((frame >> 8) == 7 && (frame & 0xFF) >= 144 && (frame & 0xFF) <= 193)
            queries.push_back(frame & 0xFF);
    // 165 is fade, 161 max, 162 min, 164 system failure, 163 power-on, 154 physical minimum, 192
    // and 193 the group bytes, 144 status and 160 actual level. The scenes follow as 176 + n.
    std::vector<int> expected = {165, 161, 162, 164, 163, 154, 192, 193, 144, 160};
    for (int n = 0; n < 16; ++n)
        expected.push_back(176 + n);
    EXPECT_EQ(queries, expected);
}

TEST(GearReadout, FirmwareWithoutMarkerAndSilentGear)
{
    Rig rig(R"({"devices": [{"kind": "gear", "shortAddress": 0, "firmware": "1.4"}]})");
    // Without a marker, the label is just the firmware text; an address with no gear gives --.
    EXPECT_EQ(firmwareLabel(rig.channel, 0, 3), QStringLiteral("1.4"));
    EXPECT_EQ(firmwareLabel(rig.channel, 9, 3), QStringLiteral("--"));
    EXPECT_TRUE(rig.prompts.messages.empty()); // silent
}

TEST(GearReadout, MemoryReadsStopAtTheGatewaysNoAnswer)
{
    // Gear 9 is silent: the gateway says "no answer" (reply state 1) to the first READ MEMORY
    // LOCATION of the marker read and of the version read; neither is sent again.
    Rig rig(R"({"devices": [{"kind": "gear", "shortAddress": 0, "firmware": "1.4"}]})");
    rig.gateway.clearLog();
    EXPECT_EQ(firmwareLabel(rig.channel, 9, 3), QStringLiteral("--"));
    // Gear 9's address byte with the command bit is (9 << 1) | 1 = 0x13. A count of exactly two
    // means one read of each kind and no resend.
    const std::uint16_t readMemory = ((9 << 1) | 1) << 8 | dali::cmd::ReadMemoryLocation;
    const auto frames = rig.gateway.writtenValues(25);
    EXPECT_EQ(std::count(frames.begin(), frames.end(), readMemory), 2);
}

TEST(GearReadout, AbsentGearGivesNoValues)
{
    Rig rig(R"({"devices": []})");
    GearReadout readout(rig.channel, 4, 6);
    readout.steps().runToEnd();
    const GearReading& r = readout.reading();
    // Every value of the absent gear stays empty rather than zero, so settings() gives nothing,
    // and a prompt is recorded.
    EXPECT_FALSE(r.maxLevel);
    EXPECT_FALSE(r.scenes[15]);
    EXPECT_FALSE(r.settings());
    EXPECT_EQ(r.firmware, QStringLiteral("--"));
    EXPECT_FALSE(rig.prompts.messages.empty()); // "Устройство DALI не ответило"
}

// A query that failed on the link (no answer from the gateway, not from the gear) is asked again
// whole, up to N times; a gear that does not answer is not asked again.
TEST(GearReadout, AQueryTheLinkFailedIsAskedAgainUpToNTimes)
{
    Rig rig(R"({"devices": [{"kind": "gear", "shortAddress": 3, "fadeTime": 4, "fadeRate": 15, "maxLevel": 200}]})");
    // The fourth argument, 3, limits how many times a query the link failed is tried.
    GearReadout readout(rig.channel, 3, 6, 3);
    // A single failed gateway read before the fade query is retried. The query frame itself is
    // written only once.
    rig.gateway.failNextReads(1); // the bus fault read in front of the fade query
    readout.steps().step();
    EXPECT_EQ(readout.reading().fadeByte, 0x4F);
    EXPECT_EQ(rig.gateway.writtenValues(25).size(), 1u);

    rig.gateway.clearLog();
    rig.gateway.setReadsFail(true); // the link keeps failing: three tries, nothing sent blind
    readout.steps().step();
    EXPECT_FALSE(readout.reading().maxLevel);
    // Register 29 is read three times for the max query and no frame is written.
    EXPECT_EQ(rig.gateway.readCount(29), 3);
    EXPECT_TRUE(rig.gateway.writtenValues(25).empty());

    rig.gateway.setReadsFail(false);
    // Silence counts as an answer from the gear, so this fade query costs one register 29 read and
    // no retry.
    GearReadout silent(rig.channel, 9, 6, 3);
    rig.gateway.clearLog();
    silent.steps().step();
    EXPECT_FALSE(silent.reading().fadeByte);
    EXPECT_EQ(rig.gateway.readCount(29), 1);
}

TEST(GearReadout, ConnectionClosedMidwayCancelsTheRest)
{
    Rig rig(R"({"devices": [{"kind": "gear", "shortAddress": 0}]})");
    GearReadout readout(rig.channel, 0, 6);
    readout.steps().step();
    readout.steps().step();
    // Closing the connection after two steps cancels the rest. The maximum read earlier stays, and
    // the minimum stays empty instead of becoming 0.
    rig.gateway.setMode(ConnectionMode::None);
    readout.steps().runToEnd();
    EXPECT_TRUE(readout.steps().cancelled());
    EXPECT_TRUE(readout.reading().maxLevel);
    EXPECT_FALSE(readout.reading().minLevel); // not a phantom 0
}

TEST(GearReadout, DeviceTypePages)
{
    Rig rig(R"({"devices": [{"kind": "gear", "deviceType": 4, "shortAddress": 0, "loadRating": 3,
               "rmsLoadCurrent": 101, "dimmingCurve": 1},
              {"kind": "gear", "deviceType": 5, "shortAddress": 1},
              {"kind": "gear", "deviceType": 6, "shortAddress": 2, "dimmingCurve": 1}]})");
    // Type 4 answers load rating 3 and RMS 101, shown as 450mA and 50%. Type 8 has no page, so
    // nothing is read.
    const DeviceTypeReading dimmer = readDeviceTypePage(rig.channel, 0, 4);
    EXPECT_EQ(dimmer.linearCurve, true);
    EXPECT_EQ(dimmer.loadText(), QStringLiteral("450mA"));
    EXPECT_EQ(dimmer.rmsText(), QStringLiteral("50%"));
    EXPECT_EQ(readDeviceTypePage(rig.channel, 1, 5).linearCurve, false);
    EXPECT_EQ(readDeviceTypePage(rig.channel, 2, 6).linearCurve, true);
    EXPECT_FALSE(readDeviceTypePage(rig.channel, 2, 8).linearCurve); // no page for type 8
}

TEST(GearStore, WritesTheThirtyEightStepsInOrder)
{
    // The gear starts in groups 1 and 2. No group is checked in s, so every group is removed and
    // the gear ends with none.
    Rig rig(R"({"devices": [{"kind": "gear", "shortAddress": 5, "groups": [1, 2]}]})");
    GearSettings s;
    s.fadeTime = 0;
    s.fadeRate = 1; // "358 steps/s"
    s.maxLevel = 200;
    s.minLevel = 20;
    s.scenes[3] = 128;
    GearStore store(rig.channel, 5, s);
    int steps = 0;
    while (store.steps().step()) {
        ++steps;
        // Progress is 3 per step, capped at 100. Step 34 already shows 100 (102 capped), and step
        // 38 ends at 100.
        EXPECT_EQ(store.progress(), std::min(100, 3 * steps) == 100 && steps == 38 ? 100 : std::min(100, 3 * steps));
    }
    // There are 38 steps: six DTR0-backed settings, 16 group commands and 16 scene stores.
    EXPECT_EQ(steps, GearStore::StepCount);
    EXPECT_EQ(store.progress(), 100);

    const std::vector<std::uint16_t> frames = rig.gateway.writtenValues(25);
    // Gear 5's address byte with the command bit is (5 * 2 + 1) << 8 = 0x0B00.
    const auto a = static_cast<std::uint16_t>((5 * 2 + 1) << 8);
    // Each setting loads DTR0 and then sends its command twice. Fade time 0 goes with 46, fade
    // rate 1 with 47, max 200 (0xC8) with 42 and min 20 (0x14) with 43. System failure and
    // power-on, both 254 (0xFE), go with 44 and 45.
    std::vector<std::uint16_t> expected = {0xA300, std::uint16_t(a | 46), std::uint16_t(a | 46),
                                           0xA301, std::uint16_t(a | 47), std::uint16_t(a | 47),
                                           0xA3C8, std::uint16_t(a | 42), std::uint16_t(a | 42),
                                           0xA314, std::uint16_t(a | 43), std::uint16_t(a | 43),
                                           0xA3FE, std::uint16_t(a | 44), std::uint16_t(a | 44),
                                           0xA3FE, std::uint16_t(a | 45), std::uint16_t(a | 45)};
    // Group commands carry no DTR0 value. 112 + g removes the gear from a group, and 96 + g adds
    // it.
    for (int g = 0; g < 16; ++g) // no group checked: REMOVE FROM GROUP, each twice
        expected.insert(expected.end(), 2, std::uint16_t(a | (112 + g)));
    // Scene n loads its level into DTR0 and then sends 64 + n twice.
    for (int n = 0; n < 16; ++n) {
        expected.push_back(std::uint16_t(0xA300 | s.scenes[static_cast<std::size_t>(n)]));
        expected.insert(expected.end(), 2, std::uint16_t(a | (64 + n)));
    }
    EXPECT_EQ(frames, expected);
    const auto& gear = rig.gateway.gearAt(5)->settings();
    EXPECT_EQ(gear.groups, 0);
    EXPECT_EQ(gear.maxLevel, 200);
    EXPECT_EQ(gear.fadeRate, 1);
    EXPECT_EQ(gear.scenes[3], 128);
}

TEST(GearStore, EditorModeStoresIntoTheOfflineStore)
{
    Rig rig(R"({"devices": []})");
    RecordingStore offline;
    rig.channel.setOfflineStore(offline);
    // In editor mode nothing is sent. Each of the 38 steps becomes one storeSetting call with the
    // command number and the value that DTR0 would have carried.
    rig.gateway.setMode(ConnectionMode::Editor);
    GearSettings s;
    s.groups[4] = true;
    GearStore store(rig.channel, 7, s);
    store.steps().runToEnd();
    ASSERT_EQ(offline.settings.size(), 38u);
    // Entry 0 is fade time at its default of 4. Entry 6 + 4 is group 4, added with 96 + 4 and
    // value 0. The last entry is scene 15 (64 + 15 = 79) at 255.
    EXPECT_EQ(offline.settings[0], (std::array<int, 3>{7, 46, 4}));
    EXPECT_EQ(offline.settings[6 + 4], (std::array<int, 3>{7, 96 + 4, 0}));
    EXPECT_EQ(offline.settings[37], (std::array<int, 3>{7, 79, 255}));
    EXPECT_TRUE(rig.gateway.writtenValues(25).empty());
}

TEST(GearStoreAll, FiveLuminairesAdvanceByTwenty)
{
    Rig rig(R"({"devices": [{"kind": "gear", "shortAddress": 0, "count": 5}]})");
    GearSettings s;
    s.groups[9] = true;
    s.maxLevel = 180;
    // Five addresses share the 100 percent, so each finished luminaire adds 20.
    GearStoreAll all(rig.channel, rig.clock, {0, 1, 2, 3, 4}, s);
    EXPECT_EQ(all.stepSize(), 20);
    std::vector<int> seen;
    // Progress is recorded only when it changes, which gives one entry per finished luminaire.
    while (all.steps().step())
        if (seen.empty() || seen.back() != all.progress())
            seen.push_back(all.progress());
    EXPECT_EQ(seen, (std::vector<int>{20, 40, 60, 80, 100}));
    for (int a = 0; a < 5; ++a) {
        EXPECT_EQ(rig.gateway.gearAt(a)->settings().groups, 1 << 9);
        EXPECT_EQ(rig.gateway.gearAt(a)->settings().maxLevel, 180);
    }
    // Groups go as DTR0 = 0 followed by the command twice.
    const auto frames = rig.gateway.writtenValues(25);
    // This is ADD TO GROUP 9 for address 0: address byte 0x01 and command 96 + 9. The frame before
    // it must load DTR0 with 0.
    const auto add9 = std::find(frames.begin(), frames.end(), std::uint16_t(0x0100 | (96 + 9)));
    ASSERT_NE(add9, frames.end());
    EXPECT_EQ(*(add9 - 1), 0xA300);
    // The test pins exactly six sleeps of 50 ms on the manual clock.
    EXPECT_EQ(std::count(rig.clock.sleeps().begin(), rig.clock.sleeps().end(), Milliseconds(50)), 6);
}

TEST(GearFrames, DeviceSettingsLocateAndTestPanel)
{
    using V = std::vector<std::uint16_t>;
    // A curve setting loads DTR0 (1 for linear, 0 for logarithmic), enables the type (6, 5 or 4)
    // and sends the command twice to address 2 (0x05). The DC range commands need no DTR0.
    EXPECT_EQ(deviceSettingFrames(2, DeviceSetting::LedCurveLinear), (V{0xA301, 0xC106, 0x05E3, 0x05E3}));
    EXPECT_EQ(deviceSettingFrames(2, DeviceSetting::DcCurveLogarithmic), (V{0xA300, 0xC105, 0x05E5, 0x05E5}));
    EXPECT_EQ(deviceSettingFrames(2, DeviceSetting::DcRange0To10), (V{0xC105, 0x05E1, 0x05E1}));
    EXPECT_EQ(deviceSettingFrames(2, DeviceSetting::DcRange1To10), (V{0xC105, 0x05E0, 0x05E0}));
    EXPECT_EQ(deviceSettingFrames(2, DeviceSetting::DimmerCurveLinear), (V{0xA301, 0xC104, 0x05E1, 0x05E1}));
    // Locate sends the broadcast frame 0xFF06 and then command 5 to gear 3.
    EXPECT_EQ(locateFrames(3), (V{0xFF06, 0x0705}));
    // On and Max give the same frame, and Off is command 0. Scene 15 is 16 + 15 = 0x1F. A level
    // frame clears the command bit, so level 0 for gear 3 is 0x0600.
    EXPECT_EQ(testFrame(3, TestCommand::On), testFrame(3, TestCommand::Max));
    EXPECT_EQ(testFrame(3, TestCommand::Off), 0x0700);
    EXPECT_EQ(sceneFrame(3, 15), 0x071F);
    EXPECT_EQ(levelFrame(3, 0), 0x0600);
}

TEST(GearFrames, CurveWrittenToSimulatedGear)
{
    Rig rig(R"({"devices": [{"kind": "gear", "deviceType": 6, "shortAddress": 0}]})");
    // With writes working, sendFrames returns true and the gear's curve becomes 1. With writes
    // failing, it returns false.
    EXPECT_TRUE(sendFrames(rig.channel, deviceSettingFrames(0, DeviceSetting::LedCurveLinear)));
    EXPECT_EQ(rig.gateway.gearAt(0)->settings().dimmingCurve, 1);
    rig.gateway.setWritesFail(true);
    EXPECT_FALSE(sendFrames(rig.channel, deviceSettingFrames(0, DeviceSetting::LedCurveLogarithmic)));
}

namespace {

// A reading that answers every storable value as `s` holds it.
GearReading readingOf(const GearSettings& s)
{
    // Packs time and rate into one byte and splits the group mask into low and high bytes, so
    // checkStored finds nothing until a case changes the reading.
    GearReading r;
    r.fadeByte = (s.fadeTime << 4) | s.fadeRate;
    r.maxLevel = s.maxLevel;
    r.minLevel = s.minLevel;
    r.systemFailureLevel = s.systemFailureLevel;
    r.powerOnLevel = s.powerOnLevel;
    r.groupsLow = s.groupMask() & 0xFF;
    r.groupsHigh = s.groupMask() >> 8;
    for (int n = 0; n < SceneCount; ++n)
        r.scenes[static_cast<std::size_t>(n)] = s.scenes[static_cast<std::size_t>(n)];
    return r;
}

} // namespace

TEST(StoreCheck, ComparesWhatAnsweredAndNamesWhatDidNot)
{
    GearSettings wanted;
    wanted.maxLevel = 180;
    wanted.groups[9] = true;
    wanted.scenes[3] = 100;
    struct Case {
        const char* what;
        std::function<void(GearReading&)> change;
        QStringList differing;
        QStringList unanswered;
        QString text;
    };
    // The texts name the gear A5 because storeCheckText gets 5. 0x27 splits into fade time 2 and
    // rate 7; only Fade_time is named, so rate 7 matches the wanted default. Differences are
    // listed in store order, fade time before max.
    const Case cases[] = {
        {"as written", [](GearReading&) {}, {}, {}, "Настройки записаны в светильник A5"},
        {"max and fade time differ", [](GearReading& r) { r.maxLevel = 200; r.fadeByte = 0x27; },
         {"Fade_time", "Max_level"}, {}, "Устройство A5: записано не так: Fade_time, Max_level"},
        {"a scene unanswered", [](GearReading& r) { r.scenes[3].reset(); }, {}, {"Scene_3"},
         "Устройство A5: нет ответа при проверке: Scene_3"},
        // An unanswered group byte is named, never read as "no group": group 9 does not differ.
        {"high groups unanswered, group 2 differs", [](GearReading& r) { r.groupsHigh.reset(); r.groupsLow = 0x04; },
         {"Group_2"}, {"Groups_8-15"}, "Устройство A5: записано не так: Group_2; нет ответа: Groups_8-15"},
        {"fade byte unanswered", [](GearReading& r) { r.fadeByte.reset(); }, {}, {"Fade_time", "Fade_rate"},
         "Устройство A5: нет ответа при проверке: Fade_time, Fade_rate"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GearReading found = readingOf(wanted);
        c.change(found);
        const StoreCheck check = checkStored(wanted, found);
        QStringList differing;
        for (const SettingDifference& d : check.differences)
            differing << d.key;
        EXPECT_EQ(differing, c.differing);
        EXPECT_EQ(check.unanswered, c.unanswered);
        // stored() is true only when there is no difference and no unanswered value.
        EXPECT_EQ(check.stored(), c.differing.isEmpty() && c.unanswered.isEmpty());
        EXPECT_EQ(storeCheckText(5, check), c.text);
    }
    GearReading found = readingOf(wanted);
    found.maxLevel = 254;
    const auto differences = checkStored(wanted, found).differences;
    ASSERT_EQ(differences.size(), 1u);
    // text() joins the readable name with the wanted and found values.
    EXPECT_EQ(differences[0].text(), QStringLiteral("max level: 180 -> 254"));
}

TEST(GearReadBack, ReadsTheGearAndComparesWithWhatWasStored)
{
    Rig rig(R"({"devices": [{"kind": "gear", "shortAddress": 3, "minLevel": 200, "maxLevel": 254}]})");
    GearSettings wanted;
    wanted.maxLevel = 180; // below the gear's minimum: the gear keeps its maximum at 200
    wanted.minLevel = 20;
    GearStore store(rig.channel, 3, wanted);
    // The store writes max before min. 180 is below the gear's current minimum of 200, so the
    // maximum becomes 200, and then the minimum drops to 20. The read-back finds max 200, so
    // Max_level is the only difference.
    store.steps().runToEnd();
    GearReadBack back(rig.channel, 3, 6, wanted);
    back.steps().runToEnd();
    const StoreCheck check = back.result();
    ASSERT_EQ(check.differences.size(), 1u);
    EXPECT_EQ(check.differences[0], (SettingDifference{"Max_level", "max level", 180, 200}));
    EXPECT_TRUE(check.unanswered.isEmpty());
}

// The Quadris sensor model: decoding, binding, identification, settings and setup mode, against
// the simulated sensor.
#include "QuadrisRig.h"

#include "common/ScriptedBus.h"

#include "core/procedure/BlockingDriver.h"
#include "core/sensors/QuadrisCodes.h"
#include "core/sensors/QuadrisControl.h"
#include "core/sensors/QuadrisReadout.h"
#include "core/sensors/QuadrisSensor.h"
#include "core/sensors/SetupMode.h"

#include <QDir>
#include <QJsonArray>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace brisa;
using namespace brisa::sensors;
using brisa::test::QuadrisRig;
using brisa::test::ScriptedBus;
using Kind = brisa::DaliReply::Kind;

namespace {
// Builds a QString from UTF-8 so the Cyrillic expectations below compare as text rather than as
// bytes in the execution character set.
QString u(const char* t) { return QString::fromUtf8(t); }
} // namespace

// Each state code maps to a fixed text. Several codes share a text (0x00 and 0x50, 0x02 and 0x22),
// and some codes (0x21, 0xF1) map to an empty string, so the loop checks every code on its own.
TEST(QuadrisCodes, StateTexts)
{
    const std::pair<int, const char*> cases[] = {
        {0x23, "Не управляет яркостью"}, {0x21, ""}, {0x02, "Режим Constant Light"}, {0x50, "Ожидает движения"},
        {0x17, "Включает свет"},         {0x20, "Свет включен"}, {0x22, "Режим Constant Light"},
        {0x35, "Выключает свет"},        {0x40, "Ориентир. освещение"}, {0x00, "Ожидает движения"},
        {0xF1, ""},
    };
    // The code is streamed on failure so a mismatch names the state code that produced it.
    for (const auto& [code, expected] : cases)
        EXPECT_EQ(stateText(code), u(expected)) << code;
}

// Hold time and correction rate are indexed by rate value, which is twice the list index: rate 8
// is item 4 ("10 минут"), and setHoldTime(20, 4) below sends a DTR0 value of 8.
TEST(QuadrisCodes, LabelTablesByRateValue)
{
    EXPECT_EQ(holdTimeLabel(8), u("10 мин"));
    EXPECT_EQ(holdTimeItems().at(8 / 2), u("10 минут"));
    EXPECT_EQ(holdTimeLabel(15), u("5 мин"));
    // The short label and the long item for the same rate need not agree: rate 15 is labelled "5
    // мин", while item 15 / 2 = 7 reads "60 минут".
    EXPECT_EQ(holdTimeItems().at(15 / 2), u("60 минут"));
    EXPECT_EQ(holdTimeLabel(0), u("30 сек"));
    EXPECT_EQ(correctionRateLabel(1), u("10 ком./с"));
    EXPECT_EQ(correctionRateLabel(14), u("1 ком./5с"));
    EXPECT_EQ(correctionRateLabel(15), u("1 ком./с"));
    EXPECT_EQ(fadeTimeLabel(0), u("Мгновенно"));
    EXPECT_EQ(fadeTimeLabel(13), u("45,2 сек"));
    // There are sixteen fade-time items but only eight correction-rate items, because correction
    // rates step by two.
    EXPECT_EQ(fadeTimeItems().size(), 16);
    EXPECT_EQ(correctionRateItems().size(), 8);
}

// The model comes from a pair of values: (2, 5) is QDS1 and (2, 2) is QDS2. Any other first value,
// or a missing one, gives "--".
TEST(QuadrisCodes, IdentificationTexts)
{
    EXPECT_EQ(modelText(2, 5), QStringLiteral("QDS1"));
    // Only QDS2 has a lens text. QDS1 shows "--" whatever lens value is read.
    EXPECT_EQ(lensText(QStringLiteral("QDS1"), 1), QStringLiteral("--"));
    EXPECT_EQ(modelText(2, 2), QStringLiteral("QDS2"));
    EXPECT_EQ(lensText(QStringLiteral("QDS2"), 0), u("Эллиптический"));
    // A missing lens answer on a QDS2 falls back to the elliptic text, the same text as lens 0.
    EXPECT_EQ(lensText(QStringLiteral("QDS2"), std::nullopt), u("Эллиптический"));
    EXPECT_EQ(lensText(QStringLiteral("QDS2"), 1), u("Круговой"));
    EXPECT_EQ(modelText(std::nullopt, 2), QStringLiteral("--"));
    EXPECT_EQ(modelText(3, 2), QStringLiteral("--"));
    EXPECT_EQ(versionText(1, 4), QStringLiteral("v1.4"));
    EXPECT_EQ(versionText(1, std::nullopt), QStringLiteral("--"));

    // The eight serial bytes print as four dash-separated groups of two bytes each, in upper-case
    // hex.
    std::optional<int> serial[8] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
    EXPECT_EQ(serialText(serial), QStringLiteral("0123-4567-89AB-CDEF"));
    // One missing byte turns the whole serial into "--" rather than printing a partial number.
    serial[5].reset();
    EXPECT_EQ(serialText(serial), QStringLiteral("--"));
}

// lowestGroup scans two 8-bit answers. The first covers groups 0 to 7 and the second covers groups
// 8 to 15, and the lowest set bit wins.
TEST(QuadrisCodes, LowestGroupNeedsTheAnswersItDependsOn)
{
    // 0x06 has bits 1 and 2 set, so the lowest group is 1, and the second answer is not looked at.
    EXPECT_EQ(lowestGroup(0x06, 0x01), 1);
    // The first answer is empty, so bit 2 of the second answer gives group 8 + 2 = 10.
    EXPECT_EQ(lowestGroup(0x00, 0x04), 10);
    EXPECT_EQ(lowestGroup(0x02, std::nullopt), 1) << "the first answer suffices";
    // Both answers are present and empty, so the result is the NoGroup value rather than
    // "unknown".
    EXPECT_EQ(lowestGroup(0x00, 0x00), NoGroup);
    // An empty first answer with no second answer leaves the group unknown (nullopt), because a
    // group from 8 to 15 cannot be ruled out.
    EXPECT_EQ(lowestGroup(0x00, std::nullopt), std::nullopt);
    EXPECT_EQ(lowestGroup(std::nullopt, 0x01), std::nullopt);
}

// Both units of one Quadris resolve to the same record, whichever address is bound.
TEST(QuadrisSensor, BindingThroughEitherRowGivesTheSameRecord)
{
    QuadrisRig rig;
    // Two sensors share one channel and one process record, and each binds on its own.
    QuadrisSensor viaMotion(rig.channel, rig.process);
    ASSERT_TRUE(viaMotion.bind(20));
    QuadrisSensor viaLight(rig.channel, rig.process);
    ASSERT_TRUE(viaLight.bind(21));
    for (const QuadrisSensor* s : {&viaMotion, &viaLight}) {
        EXPECT_TRUE(s->record().valid);
        EXPECT_EQ(s->record().motionAddress, 20);
        EXPECT_EQ(s->record().lightAddress, 21);
    }
    // A device that is no Quadris, or none at all, leaves the bound sensor in place.
    EXPECT_FALSE(viaMotion.bind(40));
    // A failed bind keeps the previous record intact.
    EXPECT_EQ(viaMotion.record().motionAddress, 20);
    // The simulator is told to report no light address, so the next bind reads a missing pair.
    rig.sensor().setState(QStringLiteral("lightAddress"), QStringLiteral("none"));
    ASSERT_TRUE(viaMotion.bind(20));
    // A light address read as 255 is stored as 255, which is the value that means no paired unit.
    EXPECT_EQ(viaMotion.record().lightAddress, 255) << "a pair of 255 is no address";
    // Neither the failed bind nor the unpaired bind raised a prompt.
    EXPECT_TRUE(rig.prompts.messages.empty());
}

// Each case builds a new rig whose scenario keys set the model and lens.
TEST(QuadrisSensor, IdentificationIsReadUnderTheOperationLock)
{
    const struct {
        const char* keys;
        const char* model;
        const char* modification;
    } cases[] = {
        {R"(, "model": "QDS2", "lens": "round")", "QDS2", "Круговой"},
        {R"(, "model": "QDS2", "lens": "elliptic")", "QDS2", "Эллиптический"},
        {R"(, "motionMemory": {"128": 2, "129": 5})", "QDS1", "--"},
        {R"(, "model": "none")", "--", "--"},
    };
    for (const auto& c : cases) {
        QuadrisRig rig(c.keys);
        QuadrisSensor sensor(rig.channel, rig.process);
        ASSERT_TRUE(sensor.bind(21));
        // readIdentification takes the operation lock while it reads.
        sensor.readIdentification();
        EXPECT_EQ(sensor.record().model, u(c.model)) << c.keys;
        EXPECT_EQ(sensor.record().modification, u(c.modification)) << c.keys;
        // After the read, the lock is released and its name is cleared, so a later operation can
        // take it.
        EXPECT_FALSE(rig.process.busy());
        EXPECT_EQ(rig.process.name(), QString());
    }
    // The firmware, bootloader and IM versions and the serial are given as scenario text, and each
    // one comes back formatted by versionText and serialText.
    QuadrisRig rig(R"(, "firmware": "2.7", "bootloader": "1.3", "im": "4.1", "serial": "0123456789ABCDEF")");
    QuadrisSensor sensor(rig.channel, rig.process);
    ASSERT_TRUE(sensor.bind(20));
    sensor.readIdentification();
    EXPECT_EQ(sensor.record().firmwareVersion, QStringLiteral("v2.7"));
    EXPECT_EQ(sensor.record().bootLoaderVersion, QStringLiteral("v1.3"));
    EXPECT_EQ(sensor.record().imVersion, QStringLiteral("v4.1"));
    EXPECT_EQ(sensor.record().serialNumber, QStringLiteral("0123-4567-89AB-CDEF"));

    // A sensor that does not answer leaves every text "--".
    rig.access.gateway().setBusFault(true);
    // With the bus faulted, the same sensor is read again, and every text falls back to "--".
    sensor.readIdentification();
    EXPECT_EQ(sensor.record().serialNumber, QStringLiteral("--"));
    EXPECT_EQ(sensor.record().firmwareVersion, QStringLiteral("--"));
}

// stateText returns an empty string before any bind and while the channel is busy.
TEST(QuadrisSensor, StateTextIsSilentWhileTheUnitIsBusyOrUnbound)
{
    // State code 35 is 0x23, which stateText maps to "Не управляет яркостью".
    QuadrisRig rig(R"(, "stateCode": 35)");
    QuadrisSensor sensor(rig.channel, rig.process);
    EXPECT_EQ(sensor.stateText(), QString());
    ASSERT_TRUE(sensor.bind(21));
    EXPECT_EQ(sensor.stateText(), u("Не управляет яркостью"));
    // Marking the channel busy simulates an open tuning window. The log is cleared so that only
    // traffic from now on is checked.
    rig.channel.SetBusy();
    rig.access.clearLog();
    EXPECT_EQ(sensor.stateText(), QString());
    EXPECT_TRUE(rig.frames().empty()) << "nothing is asked while a tuning window is open";
}

// The motion unit's groups decide the first group; the light unit's groups are not used.
TEST(QuadrisSensor, FirstGroupOfTheMotionChannel)
{
    // The motion unit is in groups 11 and 12, so the lowest is 11. The light unit's group 2 does
    // not count.
    QuadrisRig rig(R"(, "groups": [11, 12], "lightGroups": [2])");
    QuadrisSensor sensor(rig.channel, rig.process);
    ASSERT_TRUE(sensor.bind(21));
    EXPECT_EQ(sensor.firstGroupOfMotionChannel(), 11);
    QuadrisRig none;
    QuadrisSensor ungrouped(none.channel, none.process);
    ASSERT_TRUE(ungrouped.bind(20));
    // A sensor in no group reports NoGroup, not nullopt, because both group answers arrived.
    EXPECT_EQ(ungrouped.firstGroupOfMotionChannel(), NoGroup);
}

// Most settings go out as a DTR0 frame (high byte 0xA3, low byte the value) followed by the same
// command frame twice. A command frame's high byte is address * 2 + 1, for example 0x29 for A20
// and 0x2B for A21.
TEST(QuadrisControl, EachSettingIsWrittenWithTheFramesOfTheParameterMap)
{
    QuadrisRig rig;
    // runOnChannel drives a procedure on the rig's real channel, so the simulator applies every
    // frame.
    const auto run = [&rig](procedure::Procedure p) { procedure::runOnChannel(rig.channel, std::move(p)); };
    bool ok = false;
    using Frames = std::vector<std::uint16_t>;
    // The cases run in order on one rig, so each write sees the state the earlier cases left
    // behind.
    const struct {
        const char* what;
        std::function<void()> write;
        Frames frames;
    } cases[] = {
        {"working off", [&] { run(quadris_control::setWorking(20, false, ok)); }, {0xA300, 0x292A, 0x292A}},
        {"locate", [&] { run(quadris_control::locate(21)); }, {0x2BC8}},
        {"sound off", [&] { run(quadris_control::setSoundEnabled(20, false, ok)); }, {0xA300, 0x292C, 0x292C}},
        {"threshold", [&] { run(quadris_control::setThreshold(20, 77, ok)); }, {0xA34D, 0x292D, 0x292D}},
        {"hold 10 min", [&] { run(quadris_control::setHoldTime(20, 4, ok)); }, {0xA308, 0x292F, 0x292F}},
        {"brightness", [&] { run(quadris_control::setBrightness(20, 200, ok)); }, {0xA3C8, 0x294F, 0x294F}},
        {"orienting level", [&] { run(quadris_control::setOrientingLevel(20, 30, ok)); }, {0xA31E, 0x294E, 0x294E}},
        {"orienting 2:15", [&] { run(quadris_control::setOrientingTime(20, 2, 15, ok)); }, {0xA302, 0x29D0, 0x29D0, 0xA30F, 0x29D1, 0x29D1}},
        {"orienting never", [&] { run(quadris_control::setOrientingTime(20, std::nullopt, 0, ok)); }, {0xA3FF, 0x29D0, 0x29D0}},
        {"sound indication", [&] { run(quadris_control::toggleSoundIndication(20)); }, {0x29C9}},
        {"test mode", [&] { run(quadris_control::toggleTestMode(20)); }, {0x29CA}},
        {"group fade", [&] { run(quadris_control::setGroupFadeTime(3, 7, ok)); }, {0xA307, 0x872E, 0x872E}},
        {"no group fade", [&] { run(quadris_control::setGroupFadeTime(NoGroup, 7, ok)); }, {}},
        {"unknown group fade", [&] { run(quadris_control::setGroupFadeTime(std::nullopt, 7, ok)); }, {}},
        {"group level", [&] { run(quadris_control::showLevelOnGroup(3, 100)); }, {0x8664}},
        {"setpoint 401", [&] { run(quadris_control::setLuxSetpoint(21, 401, ok)); }, {0xA364, 0x2B2D, 0x2B2D}},
        {"correction rate", [&] { run(quadris_control::setCorrectionRate(21, 7, ok)); }, {0xA30E, 0x2B2F, 0x2B2F}},
        {"constant light", [&] { run(quadris_control::setConstantLight(21, true, ok)); }, {0xA3FE, 0x2B2B, 0x2B2B}},
        {"add to group 5", [&] { run(quadris_control::addToGroup(20, 5, ok)); }, {0xA300, 0x2965, 0x2965}},
    };
    for (const auto& c : cases) {
        // The log is cleared before each case, so frames() holds only that case's traffic.
        rig.access.clearLog();
        c.write();
        EXPECT_EQ(rig.frames(), c.frames) << c.what;
    }
    // Command 0x2D stores DTR0 as the power-on level. The setpoint case sent 401 lux as 0x64 =
    // 100, and the light unit holds 100.
    EXPECT_EQ(rig.unit("light")["powerOnLevel"].toInt(), 100);
    EXPECT_TRUE(rig.unit("light")["constantLight"].toBool());
    // "Orienting never" sent 0xFF for the hours alone, and the unit keeps 255 as its hours.
    EXPECT_EQ(rig.unit("motion")["orientingHours"].toInt(), 255);
    // Command 0x60 + group adds the unit to that group: 0x2965 put A20 in group 5, its only group.
    EXPECT_EQ(rig.unit("motion")["groups"].toArray(), QJsonArray({5}));
}

// removeFromAllGroups works from the group answers, so groups 0, 3 and 9 must all be cleared,
// covering both halves of the group range.
TEST(QuadrisControl, NoGroupRemovesEveryGroupBit)
{
    QuadrisRig rig(R"(, "groups": [0, 3, 9])");
    const auto run = [&rig](procedure::Procedure p) { procedure::runOnChannel(rig.channel, std::move(p)); };
    bool ok = false;
    // A20 answers, so the procedure reports success and the simulated unit is left with no groups.
    run(quadris_control::removeFromAllGroups(20, ok));
    EXPECT_TRUE(ok);
    EXPECT_EQ(rig.unit("motion")["groups"].toArray(), QJsonArray());
    // Without an answer nothing derived from it is sent.
    rig.access.clearLog();
    // Nobody is at A40, so both queries go unanswered and ok turns false.
    run(quadris_control::removeFromAllGroups(40, ok));
    EXPECT_FALSE(ok);
    // Each unanswered query raises its own prompt, which gives two messages.
    EXPECT_EQ(rig.prompts.messages.size(), 2u) << "each unanswered query says so";
    // Every frame sent is addressed to A40 (40 * 2 + 1 = 81 in the high byte), which shows that no
    // removal command followed the failed queries.
    for (std::uint16_t frame : rig.frames())
        EXPECT_EQ(frame >> 8, 40 * 2 + 1) << "only the queries went out";
}

namespace {
// An offline store that records what the channel hands it.
struct RecordingStore final : OfflineStore {
    // Every stored query is answered with 7, and each query is logged as an (address, command)
    // pair.
    std::optional<int> storeQuery(int address, int command) override
    {
        queries.emplace_back(address, command);
        return 7;
    }
    // Each setting is logged as (address, command, value) and reported as Done.
    int storeSetting(int address, int command, int value) override
    {
        settings.push_back({address, command, value});
        return Done;
    }
    std::vector<std::pair<int, int>> queries;
    std::vector<std::array<int, 3>> settings;
};
} // namespace

// In editor mode, settings go to the offline store instead of the bus, and no frame is sent.
TEST(QuadrisControl, EditorModeStoresSettingsAndSendsNothing)
{
    QuadrisRig rig;
    RecordingStore store;
    // The recording store replaces the rig's empty store before the mode is switched.
    rig.channel.setOfflineStore(store);
    rig.access.setMode(ConnectionMode::Editor);
    const auto run = [&rig](procedure::Procedure p) { procedure::runOnChannel(rig.channel, std::move(p)); };
    bool ok = false;
    run(quadris_control::setBrightness(20, 200, ok));
    run(quadris_control::setOrientingTime(20, 2, 15, ok));
    run(quadris_control::setHoldTime(20, 1, ok));
    run(quadris_control::setCorrectionRate(21, 2, ok));
    run(quadris_control::setConstantLight(21, false, ok));
    run(quadris_control::addToGroup(20, 4, ok));
    run(quadris_control::locate(20));
    run(quadris_control::toggleTestMode(20));
    run(quadris_control::setGroupFadeTime(3, 4, ok));
    run(quadris_control::showLevelOnGroup(3, 100));
    // The gateway log stays empty, even for the procedures that store nothing.
    EXPECT_TRUE(rig.access.log().empty()) << "no register is touched in editor mode";
    // Stored values use the same encoding as the bus frames. Hold item 1 becomes 2, correction
    // item 2 becomes 4, constant light off becomes 0, and group 4 becomes command 100 with value
    // 0. The orienting time stores hours and minutes separately. locate, test mode, group fade and
    // group level add no entry.
    const std::vector<std::array<int, 3>> expected = {{20, 79, 200}, {20, 208, 2}, {20, 209, 15}, {20, 47, 2},
                                                      {21, 47, 4},   {21, 43, 0},  {20, 100, 0}};
    EXPECT_EQ(store.settings, expected);
    // Queries in editor mode are answered by the store, so the status reads 7.
    const ChannelReadout r = readChannel(rig.channel, 20, MotionChannelType);
    EXPECT_EQ(r.status, 7) << "queries are answered by the store";
}

// readChannel reads one unit's settings and formats them, reporting progress through an optional
// callback.
TEST(QuadrisReadout, MotionChannelReadsItsSettingsAndTexts)
{
    QuadrisRig rig(R"(, "hold": 8, "fadeTime": 4, "groups": [2], "threshold": 77, "brightness": 200,
                      "orientingLevel": 30, "orientingHours": 1, "orientingMinutes": 30, "sound": false)");
    std::vector<int> steps;
    // The callback receives step numbers 1 to 4 in order.
    const ChannelReadout r = readChannel(rig.channel, 20, MotionChannelType, [&](int s) { steps.push_back(s); });
    EXPECT_EQ(steps, (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(r.statusText(), u("Работает"));
    // A hold rate of 8 gives the short label "10 мин", the same label holdTimeLabel(8) returned
    // above.
    EXPECT_EQ(r.holdTimeText(), u("10 мин"));
    // Fade time 4 is shown as "2,0 сек", using a decimal comma.
    EXPECT_EQ(r.fadeTimeText(), u("2,0 сек"));
    EXPECT_EQ(r.groupText(), QStringLiteral("2"));
    EXPECT_EQ(r.pairText(), QStringLiteral("A21"));
    EXPECT_EQ(r.powerOnLevel, 77);
    EXPECT_EQ(r.brightness, 200);
    EXPECT_EQ(r.orientingLevel, 30);
    EXPECT_EQ(r.orientingText(), u("1 ч. 30 мин."));
    EXPECT_EQ(r.soundEnabled(), false);
    const auto frames = rig.frames();
    // All the answers arrive first time, so each of the twelve queries takes a single frame with
    // no retries.
    EXPECT_EQ(frames.size(), 12u) << "one frame per query when every answer comes at once";

    // Orienting hours of 255 read back as the "never switches off" text.
    QuadrisRig never(R"(, "orientingHours": 255)");
    EXPECT_EQ(readChannel(never.channel, 20, MotionChannelType).orientingText(), u("Не выключается"));
}

// The illuminance is shown in lux only while the unit reports itself calibrated.
TEST(QuadrisReadout, LightChannelShowsLuxOnlyWhenCalibrated)
{
    QuadrisRig rig(R"(, "setpoint": 401, "lux": 800, "correctionRate": 14)");
    ChannelReadout r = readChannel(rig.channel, 21, LightChannelType);
    // The setpoint of 401 is stored as 401 / 4 = 100 and read back as 100 * 4 = 400 lux.
    EXPECT_EQ(r.setpointText(), u("400 лк")) << "401 lux is sent as 100";
    EXPECT_EQ(r.illuminanceText(), u("800 лк"));
    EXPECT_EQ(r.calibratedText(), u("Откалиброван"));
    EXPECT_EQ(r.correctionRateText(), u("1 ком./5с"));
    // The mode text is "threshold" for this scenario.
    EXPECT_EQ(r.modeText(), QStringLiteral("threshold"));
    // Clearing the calibration flag and reading again changes both the calibration text and the
    // illuminance text.
    rig.sensor().setState(QStringLiteral("calibrated"), QStringLiteral("false"));
    r = readChannel(rig.channel, 21, LightChannelType);
    EXPECT_EQ(r.calibratedText(), u("Не откалиброван"));
    // Uncalibrated, the illuminance is the raw number with no "лк" unit.
    EXPECT_EQ(r.illuminanceText(), QStringLiteral("100")) << "the raw value without a unit";
}

// An answer that is missing, or that holds the no-pair value, shows "--" rather than a decoded
// number.
TEST(QuadrisReadout, UnansweredQueriesShowDashesNotValues)
{
    QuadrisRig rig;
    // A missing light address is read back as pair 255.
    rig.sensor().setState(QStringLiteral("lightAddress"), QStringLiteral("none"));
    ChannelReadout r = readChannel(rig.channel, 20, MotionChannelType);
    EXPECT_EQ(r.pairText(), QStringLiteral("--")) << "pair 255";
    // With the bus faulted, no query is answered at all.
    rig.access.gateway().setBusFault(true);
    r = readChannel(rig.channel, 20, MotionChannelType);
    for (const QString& t : {r.statusText(), r.groupText(), r.pairText(), r.holdTimeText(), r.orientingText()})
        EXPECT_EQ(t, QStringLiteral("--"));
    EXPECT_EQ(r.soundEnabled(), std::nullopt);
    // An unanswered orienting time is not taken as "never switches off".
    EXPECT_FALSE(r.orientingNever());
}

// Setup mode saves each unit's working state, switches the units off, and restores the saved
// states on exit.
TEST(SetupMode, RestoreLeavesAChannelThatWasOffSwitchedOff)
{
    QuadrisRig rig(R"(, "lightWorking": false)");
    SetupMode setup(rig.channel);
    // A30 gives no answer, so it is saved as working and will be switched on when setup ends.
    setup.deactivateAll({20, 21, 30}); // nothing answers at 30: counted as working
    EXPECT_TRUE(setup.active());
    EXPECT_EQ(setup.saved(), (SetupMode::SavedStates{{20, true}, {21, false}, {30, true}}));
    EXPECT_EQ(setup.unanswered(), std::vector<int>{30});
    // A30 is not there to say that it switched: it is named as not switched.
    EXPECT_EQ(setup.notSwitched(), std::vector<int>{30});
    EXPECT_EQ(setup.outcomeText(true), QStringLiteral("Все датчики деактивированы для настройки; нет ответа о "
                                                      "состоянии: A30 (будут включены при выходе); не переключены: A30"));
    // Both units of the Quadris are off, the light unit having already been off.
    EXPECT_FALSE(rig.unit("motion")["working"].toBool());
    EXPECT_FALSE(rig.unit("light")["working"].toBool());
    // restoreAll switches back only the units that were saved as working: A20 comes on, and A21
    // stays off.
    setup.restoreAll();
    EXPECT_FALSE(setup.active());
    EXPECT_EQ(setup.outcomeText(false), QStringLiteral("Состояние датчиков восстановлено; не переключены: A30"));
    EXPECT_TRUE(rig.unit("motion")["working"].toBool());
    EXPECT_FALSE(rig.unit("light")["working"].toBool());
}

// A multi-frame setting succeeds only if every frame goes out. The hours and minutes of the
// orienting time are written as two stores, and the minutes are sent only after the hours succeed.
TEST(QuadrisControl, AWriteIsOkOnlyWhenEveryFrameWentOut)
{
    struct Case {
        const char* what;
        std::vector<DaliReply> replies;
        bool ok;
        QStringList asked;
    };
    // A reply that says the frame was sent, with no answer expected.
    const auto sent = DaliReply::sent();
    const auto of = [](Kind k) { return DaliReply::of(k); };
    const Case cases[] = {
        {"both taken", {sent, sent}, true, {"store A20 208=2", "store A20 209=15"}},
        // Half a time is not written: the minutes wait for the hours.
        {"hours lost", {of(Kind::LinkFailure)}, false, {"store A20 208=2"}},
        {"minutes lost", {sent, of(Kind::GatewayBusy)}, false, {"store A20 208=2", "store A20 209=15"}},
        {"cancelled", {of(Kind::Cancelled)}, false, {"store A20 208=2"}},
    };
    // Each case gets a new scripted bus, which replays its replies in order and records each step
    // it was asked.
    for (const Case& c : cases) {
        ScriptedBus bus;
        bus.replies.assign(c.replies.begin(), c.replies.end());
        // ok starts as the opposite of the expected result, so the check proves the procedure
        // wrote it.
        bool ok = !c.ok;
        procedure::BlockingDriver(bus).run(quadris_control::setOrientingTime(20, 2, 15, ok));
        EXPECT_EQ(ok, c.ok) << c.what;
        // The asked list shows where the write stopped.
        EXPECT_EQ(bus.asked, c.asked) << c.what;
    }
}

// switchDirect sends DTR0 (0xFE for on, 0x00 for off) and then the 0x2A command pair. The pair is
// sent only if DTR0 went out.
TEST(QuadrisControl, SwitchDirectSendsThePairOnlyAfterItsDtr)
{
    ScriptedBus bus;
    // The first reply is a link failure, so DTR0 fails and nothing more is asked.
    bus.add(Kind::LinkFailure);
    bool ok = true;
    procedure::BlockingDriver(bus).run(quadris_control::switchDirect(20, true, ok));
    EXPECT_FALSE(ok);
    EXPECT_EQ(bus.asked, QStringList{"frame A3FE"});
    bus.asked.clear();
    // Two successful replies let DTR0 and the pair both go out, with the pair counted as one step.
    bus.replies = {DaliReply::sent(), DaliReply::sent()};
    procedure::BlockingDriver(bus).run(quadris_control::switchDirect(20, false, ok));
    EXPECT_TRUE(ok);
    EXPECT_EQ(bus.asked, (QStringList{"frame A300", "frame-pair 292A"}));
}

// deactivation asks every unit's state (query 144) before it switches any of them. Each switch is
// then followed by reading the state back.
TEST(SetupMode, ProcedureAsksEveryStateBeforeSwitchingAndReportsProgress)
{
    ScriptedBus bus;
    // States: A20 working, A21 working, A30 silent; then each DTR0 and pair taken but A21's pair,
    // each followed by the state read back: A20 off, A21 still working, A30 silent.
    bus.answer({0x01, 0x01});
    // A30's state query gets no answer.
    bus.add(Kind::NoAnswer);
    // For each unit in turn come three replies: DTR0, the pair, then the state read back. A21's
    // pair fails and its readback still says working, and A30 never answers.
    bus.replies.insert(bus.replies.end(), {DaliReply::sent(), DaliReply::sent(), DaliReply::answer(0x00),
                                           DaliReply::sent(), DaliReply::of(Kind::LinkFailure), DaliReply::answer(0x01),
                                           DaliReply::sent(), DaliReply::sent(), DaliReply::of(Kind::NoAnswer)});
    QuadrisRig rig; // its channel is not used: the scripted bus answers
    SetupMode setup(rig.channel);
    std::vector<int> percents;
    // Each progress report's percentage is collected to check that it rises to 100.
    procedure::BlockingDriver(bus).run(setup.deactivation({20, 21, 30}),
                                       [&](const procedure::Progress& p) { percents.push_back(p.percent()); });
    EXPECT_EQ(bus.asked.mid(0, 3), (QStringList{"query A20 144", "query A21 144", "query A30 144"}));
    EXPECT_TRUE(setup.active());
    EXPECT_EQ(setup.saved(), (SetupMode::SavedStates{{20, true}, {21, true}, {30, true}}));
    EXPECT_EQ(setup.unanswered(), std::vector<int>{30});
    // A21 stayed on and A30 could not confirm, so both count as not switched.
    EXPECT_EQ(setup.notSwitched(), (std::vector<int>{21, 30}));
    // Switching begins only after all three queries: A20's DTR0, its pair, then its readback.
    EXPECT_EQ(bus.asked.mid(3, 3), (QStringList{"frame A300", "frame-pair 292A", "query A20 144"}));
    EXPECT_EQ(percents.back(), 100);
    EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
}

// Cancelling during the queries leaves everything unchanged. Cancelling after a unit was switched
// keeps setup mode on, so the change can still be undone.
TEST(SetupMode, CancelWhileAskingChangesNothingAndWhileSwitchingKeepsSetupModeOn)
{
    {
        ScriptedBus bus;
        bus.answer({0x01});
        QuadrisRig rig; // its channel is not used: the scripted bus answers
    SetupMode setup(rig.channel);
        procedure::BlockingDriver driver(bus);
        // Cancelling at the first progress report stops the procedure after A20's query and before
        // A21's.
        driver.run(setup.deactivation({20, 21}), [&](const procedure::Progress&) { driver.cancel(); });
        EXPECT_TRUE(setup.cancelled());
        EXPECT_FALSE(setup.active());
        EXPECT_TRUE(setup.saved().empty());
        // Only one query went out, and nothing was switched or saved.
        EXPECT_EQ(bus.asked, QStringList{"query A20 144"}) << "nothing switched";
        EXPECT_EQ(setup.outcomeText(true), u("Включение режима настройки прервано: датчики не переключались"));
    }
    {
        ScriptedBus bus;
        bus.answer({0x01, 0x01});
        bus.replies.insert(bus.replies.end(), {DaliReply::sent(), DaliReply::sent(), DaliReply::answer(0x00)});
        QuadrisRig rig; // its channel is not used: the scripted bus answers
    SetupMode setup(rig.channel);
        procedure::BlockingDriver driver(bus);
        // Two state answers are followed by A20's DTR0, pair and readback (0x00, off).
        driver.run(setup.deactivation({20, 21}), [&](const procedure::Progress& p) {
            // Progress step 3 comes after both queries and A20's switch.
            if (p.done == 3) // A20 switched off
                driver.cancel();
        });
        EXPECT_TRUE(setup.cancelled());
        // A20 is off, so setup mode stays on to let a restore put it back.
        EXPECT_TRUE(setup.active()) << "restoring puts A20 back";
        EXPECT_EQ(setup.notSwitched(), std::vector<int>{21});
        // Restoring, cancelled too, keeps setup mode on to be restored again.
        ScriptedBus again;
        // The restore driver is cancelled before it runs, so nothing is asked. Both units are then
        // listed as not switched, and setup mode stays on.
        procedure::BlockingDriver restore(again);
        restore.cancel();
        restore.run(setup.restoration());
        EXPECT_TRUE(setup.active());
        EXPECT_EQ(setup.notSwitched(), (std::vector<int>{20, 21}));
        EXPECT_TRUE(again.asked.isEmpty());
    }
}

// Saved states are written to, and read back from, a file under the name fileName().
TEST(SetupMode, SavedStatesSurviveInAFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(SetupMode::fileName());
    // Address 63 and both working values round-trip through the file unchanged.
    const SetupMode::SavedStates states{{3, true}, {63, false}};
    ASSERT_TRUE(SetupMode::save(path, states));
    EXPECT_EQ(SetupMode::load(path), states);
    QString error;
    // Loading a missing file gives nullopt and fills in the error text.
    EXPECT_EQ(SetupMode::load(dir.filePath(QStringLiteral("missing.json")), &error), std::nullopt);
    EXPECT_FALSE(error.isEmpty());
    // The file is overwritten with an entry for address 70 under "working", and loading it is
    // rejected.
    QFile broken(path);
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write(R"({"working": {"70": true}})");
    broken.close();
    EXPECT_EQ(SetupMode::load(path, &error), std::nullopt);
}

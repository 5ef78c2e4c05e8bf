/*
 * Exercises the Photix light sensor controller: its texts, each write read back from a simulated
 * device, and group and calibration handling. It also covers unanswered reads, editor mode routing
 * into an offline store, single procedures against a scripted bus, cancellation, the locked
 * readout sequence and the simulator's scenario parsing. PhotixRig wires a DaliChannel over an
 * in-memory gateway holding one Photix at address 5 and binds the controller to it. ScriptedBus
 * stands in for the bus when a test needs exact replies, and it records each exchange's
 * description so the frames asked for can be compared as text.
 */
#include "core/platform/Clock.h"
#include "core/platform/Prompts.h"
#include "core/dali/DaliChannel.h"
#include "core/procedure/BlockingDriver.h"
#include "core/sensors/PhotixModel.h"
#include "core/sensors/QuadrisCodes.h"
#include "core/shell/OperationLock.h"
#include "simulator/InMemoryGatewayAccess.h"
#include "simulator/PhotixDevice.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <functional>

using namespace brisa;
using namespace brisa::sensors;

namespace {

// An offline store that records what the channel hands it in editor mode.
class RecordingStore final : public OfflineStore {
public:
    // Answers every query with 7 and records it, so a read in editor mode yields 7 in each byte.
    std::optional<int> storeQuery(int address, int command) override
    {
        queries.push_back({address, command});
        return 7;
    }
    int storeSetting(int address, int command, int value) override
    {
        settings.push_back({address, command, value});
        return Done;
    }
    std::vector<std::pair<int, int>> queries;
    std::vector<std::array<int, 3>> settings;
};

// Members are built in declaration order: the gateway, prompts and store exist before the channel
// that takes them, and mainFlags exists before process.
struct PhotixRig {
    ManualClock clock;
    sim::InMemoryGatewayAccess gateway;
    RecordingPrompts prompts;
    RecordingStore store;
    DaliChannel channel{gateway, prompts, store, [] { return 3; }};
    PhotixController photix{channel};
    ChannelFlags mainFlags;
    ProcessRecord process{mainFlags};

    explicit PhotixRig(const char* entry = R"({"kind": "photix", "shortAddress": 5, "groups": [2, 9], "lux": 500})")
        : gateway(sim::InMemoryGatewayAccess::fromScenario(scenario(entry), &clock))
    {
        // Address 5 matches the default scenario entry; a test that binds elsewhere reaches
        // nobody.
        photix.bind(5);
    }
    static sim::Scenario scenario(const char* entry)
    {
        // Wraps the entry in a devices array, so entry has to be a single JSON object.
        return sim::Scenario::fromJson(QByteArray(R"({"devices": [)") + entry + "]}");
    }
    sim::PhotixDevice& device()
    {
        // A reference dynamic_cast throws std::bad_cast if device 0 is not a Photix.
        return dynamic_cast<sim::PhotixDevice&>(gateway.gateway().line().device(0));
    }
    const sim::PhotixSettings& state() { return device().settings(); }
    std::vector<std::uint16_t> frames()
    {
        // The values written to register 25, that is, the forward frames sent since the last
        // clearLog.
        std::vector<std::uint16_t> f = gateway.writtenValues(25);
        return f;
    }
};

TEST(PhotixTexts, StateCodesAndLabels)
{
    const std::pair<int, const char*> states[] = {{1, "Включение света"}, {3, "Constant Light"}, {5, "Калибровка"},
                                                  {9, "Низкая яркость"},  {0, "Ожидание"},       {10, "Ожидание"},
                                                  {255, "Ожидание"}};
    for (const auto& [code, text] : states)
        EXPECT_EQ(photixStateText(code), QString::fromUtf8(text)) << code;
    EXPECT_EQ(correctionRateLabel(8), "1 ком./с");
    // Items are indexed by half the rate: rate 8 is item 4.
    EXPECT_EQ(correctionRateItems().at(8 / 2), "1 команда в секунду");
    EXPECT_EQ(fadeTimeLabel(13), "45,2 сек");
    EXPECT_EQ(fadeTimeItems().size(), 16);
}

TEST(PhotixModel, SetpointGoesAsDtr1HighAndDtr0Low)
{
    PhotixRig rig;
    // Clears the log so that only the frames of the write itself are compared.
    rig.gateway.clearLog();
    rig.photix.writeSetpoint(1000);
    EXPECT_EQ(rig.frames(), (std::vector<std::uint16_t>{0xC303, 0xA3E8, 0x0BCC, 0x0BCC}));
    EXPECT_EQ(rig.state().setpoint, 1000);
    // Drops the cached value, so readSetpoint has to ask the device again.
    rig.photix.record().setpoint.reset();
    EXPECT_EQ(rig.photix.readSetpoint(), 1000);
}

TEST(PhotixModel, EveryWriteIsReadBackFromTheDevice)
{
    PhotixRig rig;
    PhotixController& p = rig.photix;
    p.writeWorking(false);
    EXPECT_FALSE(rig.device().working());
    EXPECT_EQ(p.readWorking(), false);
    p.writeMode(false);
    EXPECT_EQ(p.readMode(), false);
    EXPECT_FALSE(rig.device().constantLight());
    p.writeSound(false);
    EXPECT_EQ(p.readSound(), false);
    p.writeFadeTime(7);
    // The write takes an item index and the record holds the rate: index 4 reads back as rate 8,
    // as correctionRateItems().at(8 / 2) shows.
    p.writeCorrectionRate(4);
    ASSERT_TRUE(p.readFadeAndRate());
    EXPECT_EQ(p.record().fadeTime, 7);
    EXPECT_EQ(p.record().correctionRate, 8);
    p.writeLowLevel(120);
    // A low level above the high level is accepted; nothing orders the two.
    p.writeHighLevel(30);
    EXPECT_EQ(p.readLowLevel(), 120);
    EXPECT_EQ(p.readHighLevel(), 30);
    EXPECT_EQ(rig.state().lowLevel, 120);
    EXPECT_EQ(rig.state().highLevel, 30);
    p.writeSceneEnable(0x8001);
    EXPECT_EQ(rig.state().sceneEnable, 0x8001);
    EXPECT_EQ(p.readSceneEnable(), 0x8001);
    p.writeScene(3, 0x1234);
    // 65535 fills the whole 16-bit scene word.
    p.writeScene(15, 65535);
    EXPECT_EQ(rig.state().scenes[3], 0x1234);
    EXPECT_EQ(p.readScene(3), 0x1234);
    EXPECT_EQ(p.readScene(15), 65535);
    // Takes the current measured 500 lux as the setpoint.
    p.setpointFromMeasured();
    EXPECT_EQ(p.readSetpoint(), 500);
}

TEST(PhotixModel, GroupWriteRemovesEveryGroupThenAdds)
{
    PhotixRig rig;
    // The scenario put the device in groups 2 and 9, yet a single group is read back: 2.
    EXPECT_EQ(rig.photix.readGroup(), 2);
    rig.photix.writeGroup(11);
    // Only bit 11 remains, so group 9 was removed as well.
    EXPECT_EQ(rig.state().groups, 1u << 11);
    EXPECT_EQ(rig.photix.readGroup(), 11);
    rig.photix.writeGroup(PhotixGroupChoiceNone); // "Нет"
    EXPECT_EQ(rig.state().groups, 0u);
    EXPECT_EQ(rig.photix.record().group, PhotixNoGroup);
    EXPECT_EQ(rig.photix.readGroup(), PhotixNoGroup);
}

TEST(PhotixModel, CalibrationScalesTheCorrectedIlluminance)
{
    PhotixRig rig;
    // Uncalibrated, the corrected value equals the measured 500 lux.
    EXPECT_EQ(rig.photix.readCorrected(), 500);
    rig.photix.readStatus();
    EXPECT_EQ(rig.photix.record().calibrated, false);
    bool started = false;
    rig.photix.blocking(rig.photix.beginCalibration(started));
    EXPECT_TRUE(started);
    EXPECT_EQ(rig.photix.readStateCode(), 5);
    rig.gateway.clearLog();
    bool completed = false;
    // The reference 750 lux is 2*256 + 238, which the scripted case below shows going out as
    // dtr0=238 and dtr1=2.
    rig.photix.blocking(rig.photix.completeCalibration(750, completed));
    EXPECT_TRUE(completed);
    // The reference, the finish, then QUERY STATUS.
    EXPECT_EQ(rig.frames(), (std::vector<std::uint16_t>{0xA3EE, 0xC302, 0x0BCA, 0x0BCA, 0x0BCB, 0x0B90}));
    EXPECT_EQ(rig.photix.record().calibrated, true);
    EXPECT_EQ(rig.photix.readMeasured(), 500);
    EXPECT_EQ(rig.photix.readCorrected(), 750);
    ASSERT_TRUE(rig.device().setState("lux", "1000").isEmpty());
    // The factor is 750 / 500 = 1.5, so 1000 measured lux reads as 1500.
    EXPECT_EQ(rig.photix.readCorrected(), 1500);
}

TEST(PhotixModel, UnansweredValuesStayUnknown)
{
    PhotixRig rig;
    // Nothing answers at 6, so every step's query goes unanswered.
    rig.photix.bind(6); // nobody there
    for (const auto& step : rig.photix.readoutSteps())
        step.run();
    const PhotixRecord& r = rig.photix.record();
    EXPECT_FALSE(r.setpoint);
    EXPECT_FALSE(r.sceneEnable);
    EXPECT_TRUE(std::none_of(r.scenes.begin(), r.scenes.end(), [](const auto& s) { return s.has_value(); }));
    EXPECT_FALSE(r.group);
    EXPECT_FALSE(r.working);
    EXPECT_FALSE(r.lowLevel);
    EXPECT_FALSE(r.measuredLux);
    EXPECT_FALSE(r.calibrated);
    // The two queries with retries say so on the status line through the prompts' message.
    EXPECT_FALSE(rig.prompts.messages.empty());
}

TEST(PhotixModel, IdentificationFromMemoryBank0)
{
    PhotixRig rig(R"({"kind": "photix", "shortAddress": 5, "firmware": "3.4", "bootLoader": "1.2", "im": "0.9",
                      "serial": "0123-4567-89AB-CDEF"})");
    rig.photix.readIdentification();
    const PhotixRecord& r = rig.photix.record();
    EXPECT_EQ(r.model, "PHOTIX");
    // Versions gain a "v" prefix; the serial is kept as the scenario wrote it.
    EXPECT_EQ(r.firmwareVersion, "v3.4");
    EXPECT_EQ(r.bootLoaderVersion, "v1.2");
    EXPECT_EQ(r.imVersion, "v0.9");
    EXPECT_EQ(r.serialNumber, "0123-4567-89AB-CDEF");
    rig.photix.bind(9);
    rig.photix.readIdentification();
    // With nobody at 9, each text becomes "--".
    EXPECT_EQ(rig.photix.record().firmwareVersion, "--");
    EXPECT_EQ(rig.photix.record().serialNumber, "--");
}

TEST(PhotixModel, EditorModeRoutesDtr0WritesAndQueriesToTheStore)
{
    PhotixRig rig;
    rig.gateway.setMode(ConnectionMode::Editor);
    rig.gateway.clearLog();
    rig.photix.writeSetpoint(1000);
    rig.photix.writeScene(2, 0x0102);
    rig.photix.writeWorking(true);
    rig.photix.writeGroup(3);
    bool completed = true;
    rig.photix.blocking(rig.photix.completeCalibration(100, completed));
    EXPECT_FALSE(completed) << "no reference reaches a device in editor mode";
    rig.photix.locate();
    // Not a single frame reaches register 25 in editor mode, not even from locate.
    EXPECT_TRUE(rig.frames().empty());
    // As in the scripted cases below, the setpoint stores its low byte 232 under 204 and
    // writeWorking(true) stores 255 under 42.
    EXPECT_EQ(rig.store.settings, (std::vector<std::array<int, 3>>{{5, 204, 232}, {5, 66, 2}, {5, 42, 255}}));
    // Each byte of the setpoint comes from a store query answered 7.
    EXPECT_EQ(rig.photix.readSetpoint(), (7 << 8) | 7);
    EXPECT_EQ(rig.store.queries.back(), (std::pair<int, int>{5, 213}));
}

// A bus that answers each exchange from a script (then silence) and records what was asked.
class ScriptedBus final : public procedure::ExchangeRunner {
public:
    // Replies are consumed front first; once the script runs out, every exchange gets NoAnswer.
    DaliReply run(const procedure::Exchange& e) override
    {
        asked << e.describe();
        DaliReply r = DaliReply::of(DaliReply::Kind::NoAnswer);
        if (!replies.empty()) {
            r = replies.front();
            replies.pop_front();
        }
        // Runs after the reply is chosen, so a cancel made here takes effect before the next
        // exchange.
        if (afterEach)
            afterEach();
        return r;
    }
    std::deque<DaliReply> replies;
    QStringList asked;
    std::function<void()> afterEach;
};

constexpr DaliReply Sent = DaliReply::sent();
constexpr DaliReply NoAnswer = DaliReply::of(DaliReply::Kind::NoAnswer);
constexpr DaliReply LinkFailure = DaliReply::of(DaliReply::Kind::LinkFailure);
constexpr DaliReply Busy = DaliReply::of(DaliReply::Kind::GatewayBusy);
// Keeps only the low 8 bits of byte.
constexpr DaliReply answer(int byte) { return DaliReply::answer(static_cast<std::uint8_t>(byte)); }

// The single writes, the reads after them and the calibration against a scripted bus: the
// frames asked for, what the record holds afterwards and what is said unwritten.
TEST(PhotixProcedures, FramesAndResultsForEachReply)
{
    // ok defaults to false, so only the cases that must set it name true.
    struct Case {
        const char* name;
        std::function<procedure::Procedure(PhotixController&, bool&)> procedure;
        std::deque<DaliReply> replies;
        QStringList asked;
        std::function<bool(const PhotixRecord&)> holds;
        QStringList unwritten = {};
        bool ok = false;
    };
    // Each case gives the procedure, the scripted replies, the exchanges expected in order, a
    // check on the record, the settings reported unwritten and the final ok. Link failures and a
    // busy gateway make a query ask again, up to three times, while silence is asked once. A store
    // left unconfirmed is never re-sent and shows up in takeUnwritten. Because 1000 = 3*256 + 232,
    // the setpoint goes as dtr1=3 followed by a store of 232.
    const Case cases[] = {
        {"setpoint written", [](PhotixController& c, bool&) { return c.storeSetpoint(1000); }, {Sent, Sent},
         {"dtr1=3", "store A5 204=232"}, [](const PhotixRecord& r) { return r.setpoint == 1000; }},
        {"setpoint: DTR1 unconfirmed, the low byte is not sent", [](PhotixController& c, bool&) { return c.storeSetpoint(1000); },
         {LinkFailure}, {"dtr1=3"}, [](const PhotixRecord& r) { return !r.setpoint; }, {"уставка"}},
        {"working: a busy gateway, the setting is not re-sent", [](PhotixController& c, bool&) { return c.storeWorking(true); },
         {Busy}, {"store A5 42=255"}, [](const PhotixRecord& r) { return !r.working; }, {"работа"}},
        {"low level written", [](PhotixController& c, bool&) { return c.storeLowLevel(90); }, {Sent}, {"store A5 217=90"},
         [](const PhotixRecord& r) { return r.lowLevel == 90; }},
        {"sound read: a failed exchange is asked again", [](PhotixController& c, bool&) { return c.fetchSound(); },
         {LinkFailure, answer(0x80)}, {"query-once A5 164", "query-once A5 164"}, [](const PhotixRecord& r) { return r.sound == true; }},
        {"mode read: silence is asked once", [](PhotixController& c, bool&) { return c.fetchMode(); }, {NoAnswer},
         {"query-once A5 162"}, [](const PhotixRecord& r) { return !r.constantLight; }},
        {"sound read: three failures leave it unknown", [](PhotixController& c, bool&) { return c.fetchSound(); },
         {LinkFailure, Busy, LinkFailure, answer(0x80)}, {"query-once A5 164", "query-once A5 164", "query-once A5 164"},
         [](const PhotixRecord& r) { return !r.sound; }},
        {"setpoint read: half a word is no value", [](PhotixController& c, bool&) { return c.fetchSetpoint(); },
         {answer(3), NoAnswer}, {"query-once A5 212", "query-once A5 213"}, [](const PhotixRecord& r) { return !r.setpoint; }},
        {"group: leaves group 2, joins 3", [](PhotixController& c, bool&) { return c.storeGroup(3); },
         {answer(0x04), Sent, answer(0), Sent},
         {"query-once A5 192", "command-twice A5 114", "query-once A5 193", "command-twice A5 99"},
         [](const PhotixRecord& r) { return r.group == 3; }},
        {"calibration completed", [](PhotixController& c, bool& ok) { return c.completeCalibration(750, ok); },
         {Sent, Sent, Sent, Sent, answer(0x05)},
         {"dtr0=238", "dtr1=2", "command-twice A5 202", "command A5 203", "query-once A5 144"},
         [](const PhotixRecord& r) { return r.calibrated == true; }, {}, true},
        {"calibration: the reference unconfirmed, no finish, never re-sent",
         [](PhotixController& c, bool& ok) { return c.completeCalibration(750, ok); }, {Sent, Sent, LinkFailure, answer(0x01)},
         {"dtr0=238", "dtr1=2", "command-twice A5 202", "query-once A5 144"},
         [](const PhotixRecord& r) { return r.calibrated == false; }, {"калибровка"}},
        {"calibration start taken", [](PhotixController& c, bool& ok) { return c.beginCalibration(ok); }, {Sent},
         {"command A5 201"}, [](const PhotixRecord&) { return true; }, {}, true},
        {"calibration start unconfirmed: not re-sent", [](PhotixController& c, bool& ok) { return c.beginCalibration(ok); },
         {LinkFailure}, {"command A5 201"}, [](const PhotixRecord&) { return true; }},
        {"identification: a failed READ NEXT reads the location again as a whole",
         [](PhotixController& c, bool&) { return c.fetchIdentification(); }, {answer(1), LinkFailure, answer(2)},
         {"read A5 bank 0 at 131", "read-next A5", "read A5 bank 0 at 132", "read A5 bank 0 at 9", "read-next A5",
          "read A5 bank 0 at 133", "read-next A5", "read A5 bank 0 at 11", "read-next A5", "read-next A5", "read-next A5",
          "read-next A5", "read-next A5", "read-next A5", "read-next A5"},
         [](const PhotixRecord& r) { return r.bootLoaderVersion == "v1.2" && r.firmwareVersion == "--"; }},
    };
    for (const Case& c : cases) {
        // A fresh rig and bus per case, so no cached value carries over between cases.
        PhotixRig rig;
        ScriptedBus bus;
        bus.replies = c.replies;
        bool ok = false;
        // Every case runs to its end, so run returns true even when exchanges fail.
        EXPECT_TRUE(procedure::BlockingDriver(bus).run(c.procedure(rig.photix, ok))) << c.name;
        EXPECT_EQ(bus.asked, c.asked) << c.name << ": " << bus.asked.join(", ").toStdString();
        EXPECT_TRUE(c.holds(rig.photix.record())) << c.name;
        EXPECT_EQ(rig.photix.takeUnwritten(), c.unwritten) << c.name;
        EXPECT_EQ(ok, c.ok) << c.name;
    }
}

TEST(PhotixProcedures, CancelStopsTheCalibrationAndNothingIsShownAsRead)
{
    PhotixRig rig;
    ScriptedBus bus;
    bus.replies = {Sent, Sent, Sent};
    procedure::BlockingDriver driver(bus);
    bus.afterEach = [&] { driver.cancel(); }; // cancelled once the first frame is out
    bool ok = true;
    // The cancel stops the run after the first frame, so dtr1 and the finish are never sent.
    EXPECT_FALSE(driver.run(rig.photix.completeCalibration(750, ok)));
    EXPECT_EQ(bus.asked, QStringList{"dtr0=238"});
    EXPECT_FALSE(ok);
    EXPECT_FALSE(rig.photix.record().calibrated);
    // The interrupted calibration is reported as unwritten.
    EXPECT_EQ(rig.photix.takeUnwritten(), QStringList{"калибровка"});

    procedure::BlockingDriver cancelled(bus);
    // Cancelled before running: no exchange is made and the record stays unset.
    cancelled.cancel();
    bus.asked.clear();
    EXPECT_FALSE(cancelled.run(rig.photix.storeWorking(false)));
    EXPECT_TRUE(bus.asked.isEmpty());
    EXPECT_FALSE(rig.photix.record().working);
}

TEST(PhotixSequence, ReadoutUnderTheLockWithItsProgress)
{
    PhotixRig rig;
    // The sequence takes the lock under its name while it runs.
    PhotixSequence readout(rig.process, rig.photix.runner(), "Обновление инфо датчиков", rig.photix.readoutSteps());
    ASSERT_TRUE(readout.start());
    EXPECT_TRUE(rig.process.busy());
    EXPECT_EQ(rig.process.name(), "Обновление инфо датчиков");
    PhotixSequence other(rig.process, rig.photix.runner(), "x", {});
    EXPECT_FALSE(other.start());
    readout.step();
    // Each of the first six items weighs 5 and each of the 16 scenes weighs 3, so one step gives 5
    // and seven steps give 6*5 + 3 = 33.
    EXPECT_EQ(readout.progress(), 5);
    for (int i = 0; i < 6; ++i)
        readout.step();
    EXPECT_EQ(readout.progress(), 33); // 6 items and one scene
    readout.runToEnd();
    // 6 items, 16 scenes and 6 more items: 30 + 48 + 30 = 108, so this progress is not capped at
    // 100.
    EXPECT_EQ(readout.progress(), 6 * 5 + 16 * 3 + 6 * 5);
    EXPECT_FALSE(rig.process.busy());
    EXPECT_EQ(rig.photix.record().measuredLux, 500);
    EXPECT_EQ(rig.photix.record().group, 2);

    PhotixSequence again(rig.process, rig.photix.runner(), "Чтение сцен", rig.photix.sceneLoadSteps());
    ASSERT_TRUE(again.start());
    again.step();
    // Cancel is requested on the shared lock; the next step ends the sequence and releases the
    // lock.
    rig.process.requestCancel();
    EXPECT_FALSE(again.step());
    EXPECT_TRUE(again.cancelled());
    EXPECT_FALSE(rig.process.busy());
}

TEST(PhotixSimulator, ScenarioKeysAndSendTwice)
{
    PhotixRig rig(R"({"kind": "photix", "shortAddress": 1, "mode": "threshold", "working": false, "sound": false,
                      "setpoint": 300, "sceneEnable": 5, "scenes": [10, 20], "lowLevel": 9, "highLevel": 8,
                      "fadeTime": 3, "correctionRate": 6, "calibrated": true, "correction": 2, "lux": 100, "state": 8})");
    const QJsonObject s = rig.device().state();
    EXPECT_EQ(s["mode"].toString(), "threshold");
    EXPECT_FALSE(s["working"].toBool());
    // The corrected value is lux times correction: 100 * 2 = 200.
    EXPECT_EQ(s["correctedLux"].toInt(), 200);
    EXPECT_EQ(s["scenes"].toArray()[1].toInt(), 20);
    EXPECT_EQ(rig.device().status() & 0x07, 0x04);

    // One SET MAX LEVEL frame alone does nothing.
    sim::Gateway& g = rig.gateway.gateway();
    g.writeRegister(25, 0xA3FF);
    g.writeRegister(25, 0x032A);
    EXPECT_FALSE(rig.device().working());
    g.writeRegister(25, 0x032A);
    EXPECT_TRUE(rig.device().working());

    // Each entry has one unknown or out-of-range value and has to be refused when the scenario is
    // parsed.
    for (const char* bad : {R"({"kind": "photix", "mode": "dim"})", R"({"kind": "photix", "lux": 70000})",
                            R"({"kind": "photix", "serial": "12"})", R"({"kind": "photix", "scenes": [70000]})"})
        EXPECT_THROW(sim::Scenario::fromJson(QByteArray(R"({"devices": [)") + bad + "]}"), sim::ScenarioError) << bad;
}

} // namespace

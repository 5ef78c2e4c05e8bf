/*
 * Tests the device type 1 (emergency) layer. It covers the command facts and frames, how each
 * query is wrapped with ENABLE DEVICE TYPE 1 and DTR settings on a scripted bus, and how state
 * bytes decode into texts and test outcomes. It also runs full sequences against the simulator.
 * Rig puts a scenario-built simulated gateway behind a real DaliChannel and ChannelRunner, and
 * each procedure runs to completion under a BlockingDriver before its outputs are read.
 */
#include "common/ScriptedBus.h"
#include "core/dali/CommandFacts.h"
#include "core/dali/DaliChannel.h"
#include "core/dali/FrameFacts.h"
#include "core/emergency/EmergencyGear.h"
#include "core/platform/Clock.h"
#include "core/platform/Prompts.h"
#include "core/procedure/BlockingDriver.h"
#include "core/procedure/ExchangeRunner.h"
#include "simulator/ControlGear.h"
#include "simulator/InMemoryGatewayAccess.h"

#include <gtest/gtest.h>

using namespace brisa;
using namespace brisa::emergency;
using Kind = DaliReply::Kind;

namespace {

using Frames = std::vector<std::uint16_t>;

// Drives the procedure to its end on the given runner, so the outputs it fills are complete when
// this returns.
void run(procedure::ExchangeRunner& bus, procedure::Procedure p) { procedure::BlockingDriver(bus).run(std::move(p)); }

// The simulator's line behind a real channel.
struct Rig {
    // Members are built in declaration order. The clock must come before the gateway, which takes
    // its address, and the channel and runner come last because they take the members above them.
    ManualClock clock;
    sim::InMemoryGatewayAccess gateway;
    RecordingPrompts prompts;
    EmptyOfflineStore store;
    DaliChannel channel{gateway, prompts, store, [] { return 3; }};
    procedure::ChannelRunner runner{channel, &clock};

    explicit Rig(const QByteArray& json)
        : gateway(sim::InMemoryGatewayAccess::fromScenario(sim::Scenario::fromJson(json), &clock))
    {
    }
    // Returns a fresh Reading filled by fetchState, so fields from an earlier call never carry
    // over.
    Reading state(int address)
    {
        Reading r;
        run(runner, EmergencyGear(address).fetchState(r));
        return r;
    }
    // sent starts false, so a procedure that never sets it reads as a failed send.
    bool send(const Target& t, int command)
    {
        bool sent = false;
        run(runner, sendCommand(t, command, sent));
        return sent;
    }
};

// %1 takes the short address and %2 the battery charge. %3 goes in raw between the brackets of the
// failures list, so each failure name must be passed already quoted, as the fault table does.
QByteArray unitJson(int address, const QString& failures, int charge = 254)
{
    return QStringLiteral(R"({"devices": [{"kind": "gear", "deviceType": 1, "shortAddress": %1,
        "emergency": {"ratedDurationMinutes": 180, "batteryCharge": %2, "failures": [%3]}}]})")
        .arg(address)
        .arg(charge)
        .arg(failures)
        .toUtf8();
}

} // namespace

// Every extended number from 224 to 255 of type 1 has facts. The numbers up to 240 go twice, 241
// to 253 and 255 answer with a byte, and all of them are idempotent.
TEST(EmergencyGear, CommandFactsOfDeviceType1)
{
    for (int n = 224; n <= 255; ++n) {
        const dali::CommandFacts* f = dali::extendedCommandFacts(1, n);
        ASSERT_NE(f, nullptr) << n;
        EXPECT_EQ(f->sentTwice, n <= 240) << n;
        const bool query = (n >= 241 && n <= 253) || n == 255;
        EXPECT_EQ(f->answer == dali::AnswerKind::Byte, query) << n;
        EXPECT_TRUE(f->idempotent) << n;
    }
    const std::pair<int, const char*> names[] = {{224, "REST"},
                                                 {227, "START FUNCTION TEST"},
                                                 {228, "START DURATION TEST"},
                                                 {229, "STOP TEST"},
                                                 {233, "STORE DTR AS EMERGENCY LEVEL"},
                                                 {240, "START IDENTIFICATION"},
                                                 {242, "QUERY TEST TIMING"},
                                                 {252, "QUERY FAILURE STATUS"},
                                                 {253, "QUERY EMERGENCY STATUS"}};
    for (const auto& [n, name] : names)
        EXPECT_EQ(dali::extendedCommandFacts(1, n)->name, QLatin1String(name));
    // a step command of another type at the same number still keeps the frame from a blind re-send
    EXPECT_FALSE(dali::frameIsIdempotent(dali::CommandToAddress(40, 227))); // X-COORDINATE STEP UP of type 8
    // By contrast, 253, which is QUERY EMERGENCY STATUS for type 1, leaves the frame free to
    // repeat.
    EXPECT_TRUE(dali::frameIsIdempotent(dali::CommandToAddress(40, 253)));
}

TEST(EmergencyGear, FramesAfterEnableDeviceType1)
{
    // The address byte is the short address doubled plus one, or 0x80 plus twice the group plus
    // one, or 0xFF for all, and the low byte is the command. Unit 40 gives 0x51 and START FUNCTION
    // TEST 227 gives 0xE3, hence 0x51E3; group 4 gives 0x89. A leading 0xA3 frame sets DTR0, as in
    // SetDtr0Frame(200) = 0xA3C8.
    const std::pair<Frames, Frames> cases[] = {
        // ENABLE DEVICE TYPE 1, then the command twice: to a unit, a group and all
        {commandFrames(Target::unit(40), ecmd::StartFunctionTest), {0xC101, 0x51E3, 0x51E3}},
        {commandFrames(Target::group(4), ecmd::StartDurationTest), {0xC101, 0x89E4, 0x89E4}},
        {commandFrames(Target::all(), ecmd::StopTest), {0xC101, 0xFFE5, 0xFFE5}},
        {commandFrames(Target::unit(0), ecmd::StartIdentification), {0xC101, 0x01F0, 0x01F0}},
        {commandFrames(Target::unit(63), ecmd::Inhibit), {0xC101, 0x7FE1, 0x7FE1}},
        // queries go once
        {commandFrames(Target::unit(40), ecmd::QueryFailureStatus), {0xC101, 0x51FC}},
        // DTR0 = value before the enable, the store twice
        {storeFrames(Target::unit(40), ecmd::StoreDtrAsEmergencyLevel, 200), {0xA3C8, 0xC101, 0x51E9, 0x51E9}},
        {storeFrames(Target::group(2), ecmd::StoreFunctionTestInterval, 7), {0xA307, 0xC101, 0x85EC, 0x85EC}},
        {storeFrames(Target::unit(1), ecmd::StoreProlongTime, 4), {0xA304, 0xC101, 0x03EF, 0x03EF}},
    };
    for (const auto& [frames, expected] : cases)
        EXPECT_EQ(frames, expected);
}

TEST(EmergencyGear, QueriesGoWithTheirEnableAndDtrOnAScriptedBus)
{
    // The script lists each exchange's reply in order: Sent for the enable, then the query's
    // answer byte. asked records each request as a string.
    test::ScriptedBus bus;
    // the state: four queries, each after its enable
    for (int answer : {0x02, 0x04, 0x0A, 120}) {
        bus.add(Kind::Sent);
        bus.answer({answer});
    }
    Reading r;
    run(bus, EmergencyGear(40).fetchState(r));
    // The four queries run in a fixed order, 250, 252, 253 and 241. Their answers fill mode,
    // failure, status and battery charge in that order, and each query gets its own enable.
    EXPECT_EQ(bus.asked, (QStringList{"group C101", "query-once A40 250", "group C101", "query-once A40 252", "group C101",
                                      "query-once A40 253", "group C101", "query-once A40 241"}));
    EXPECT_EQ(r.mode, 0x02);
    EXPECT_EQ(r.failure, 0x04);
    EXPECT_EQ(r.status, 0x0A);
    EXPECT_EQ(r.batteryCharge, 120);

    // a 16-bit test time: DTR0 = 2 with the enable, the high byte, then DTR1 holds the low byte
    test::ScriptedBus timing;
    timing.add(Kind::Sent);
    // Two bytes for one exchange: 0x02 is the high byte from query 242 and 0x9F the low byte read
    // from DTR1, so next = 0x02 * 256 + 0x9F = 671.
    timing.answer({0x02, 0x9F});
    std::optional<int> next;
    run(timing, EmergencyGear(40).fetchTiming(TimingSelector::NextDurationTest, next));
    EXPECT_EQ(timing.asked, (QStringList{"group A302 C101", "query-once A40 242", "query-dtr1 A40"}));
    EXPECT_EQ(next, 0x029F);

    // the low byte lost: the whole unit again (DTR0, enable, query), never the DTR1 query alone
    test::ScriptedBus lost;
    lost.add(Kind::Sent);
    lost.answer({0x01});
    // The DTR1 read goes unanswered. The second try, from the DTR0 and enable group onward, gives
    // 0x01 and 0x10, so next = 272.
    lost.add(Kind::NoAnswer);
    lost.add(Kind::Sent);
    lost.answer({0x01, 0x10});
    run(lost, EmergencyGear(40).fetchTiming(TimingSelector::NextFunctionTest, next));
    EXPECT_EQ(lost.asked, (QStringList{"group A300 C101", "query-once A40 242", "query-dtr1 A40", "group A300 C101",
                                       "query-once A40 242", "query-dtr1 A40"}));
    EXPECT_EQ(next, 0x0110);

    // a one-byte timing value needs no DTR1
    test::ScriptedBus interval;
    interval.add(Kind::Sent);
    interval.answer({7});
    run(interval, EmergencyGear(40).fetchTiming(TimingSelector::FunctionTestInterval, next));
    EXPECT_EQ(interval.asked, (QStringList{"group A304 C101", "query-once A40 242"}));
    EXPECT_EQ(next, 7);

    // silence: three tries, and nothing stands in for the value
    test::ScriptedBus silent;
    for (int i = 0; i < 3; ++i) {
        silent.add(Kind::Sent);
        silent.add(Kind::NoAnswer);
    }
    // none starts at 5, which shows that a failed read clears the output instead of leaving the
    // old value.
    std::optional<int> none = 5;
    run(silent, EmergencyGear(40).fetchByte(ecmd::QueryBatteryCharge, none));
    EXPECT_EQ(none, std::nullopt);
    // Six requests: the enable and the query for each of three tries.
    EXPECT_EQ(silent.asked.size(), 6);

    // the enable not taken: the query is not sent after it
    test::ScriptedBus refused;
    // A link failure on the enable ends the procedure with no query and no retry, and the output
    // stays empty.
    refused.add(Kind::LinkFailure);
    run(refused, EmergencyGear(40).fetchByte(ecmd::QueryBatteryCharge, none));
    EXPECT_EQ(refused.asked, (QStringList{"group C101"}));
    EXPECT_EQ(none, std::nullopt);
}

TEST(EmergencyGear, BytesDecodedBitByBit)
{
    // Each decoder turns set bits into texts in bit order; 0x12 gives normal mode plus a function
    // test in progress.
    EXPECT_EQ(modeTexts(0x12), (QStringList{"нормальный режим", "идёт функциональный тест"}));
    EXPECT_EQ(modeTexts(0x01), (QStringList{"режим покоя"}));
    EXPECT_EQ(featureTexts(0x19), (QStringList{"встроенный аварийный блок", "автоматические тесты",
                                               "настраиваемый аварийный уровень"}));
    EXPECT_EQ(failureTexts(0x44), (QStringList{"неисправность батареи", "функциональный тест не пройден"}));
    EXPECT_EQ(failureTexts(0x82), (QStringList{"батарея не держит номинальное время", "тест продолжительности не пройден"}));
    EXPECT_TRUE(failureTexts(0).isEmpty());
    EXPECT_EQ(statusTexts(0x0B), (QStringList{"запрет аварийного режима", "функциональный тест выполнен", "батарея заряжена"}));
    // failureWords gives English words for the result texts. Bit 0x40 is named only when the
    // second argument is true, so 0x4D yields three words.
    EXPECT_EQ(failureWords(0x4D), (QStringList{"circuit failure", "battery failure", "emergency lamp failure"}));
    EXPECT_EQ(failureWords(0x40, true), (QStringList{"function test failed"}));
    // Battery charge scales 0 to 254 onto 0 to 100 %, so 127 gives 50 %. 255 reads as unknown, and
    // a missing value as --.
    EXPECT_EQ(chargeText(254), QStringLiteral("100 %"));
    EXPECT_EQ(chargeText(127), QStringLiteral("50 %"));
    EXPECT_EQ(chargeText(255), QStringLiteral("неизвестно"));
    EXPECT_EQ(chargeText(std::nullopt), QStringLiteral("--"));
    // Durations come in 2-minute units, so 90 shows as 180 minutes. Test delays come in quarter
    // hours, so 13 is 195 minutes, shown as 3 h 15 min, and 96 * 7 quarter hours are 7 days.
    EXPECT_EQ(minutesText(90), QStringLiteral("180 мин"));
    EXPECT_EQ(nextTestText(13), QStringLiteral("через 3 ч 15 мин"));
    EXPECT_EQ(nextTestText(96 * 7), QStringLiteral("через 7 дн"));
    EXPECT_EQ(modeText(std::nullopt), QStringLiteral("--"));
}

TEST(EmergencyGear, TestOutcomeFromTheStateBytes)
{
    struct Case {
        TestKind kind;
        std::optional<int> mode, failure, status;
        TestOutcome outcome;
        const char* word;
    };
    // A missing mode or failure byte gives NoAnswer whatever the status. Failure bits mostly give
    // Failed with their words in brackets, but 0x20 in the failure byte counts as not started
    // because the maximum delay was exceeded. The other not-started rows name their reason from
    // mode and status.
    const Case cases[] = {
        {TestKind::Function, 0x12, 0x00, 0x00, TestOutcome::Running, "running"},
        {TestKind::Function, 0x02, 0x00, 0x10, TestOutcome::Running, "running"}, // pending, about to start
        {TestKind::Function, 0x02, 0x00, 0x0A, TestOutcome::Passed, "passed"},
        {TestKind::Function, 0x02, 0x44, 0x02, TestOutcome::Failed, "failed (battery failure)"},
        {TestKind::Function, 0x02, 0x49, 0x02, TestOutcome::Failed, "failed (circuit failure, emergency lamp failure)"},
        {TestKind::Function, 0x02, 0x40, 0x02, TestOutcome::Failed, "failed (function test failed)"},
        {TestKind::Duration, 0x02, 0x82, 0x04, TestOutcome::Failed, "failed (battery duration failure)"},
        // a function test's done flag says nothing of a duration test
        {TestKind::Duration, 0x02, 0x00, 0x02, TestOutcome::NotStarted, "not started (did not start)"},
        {TestKind::Function, 0x02, 0x00, 0x11, TestOutcome::NotStarted, "not started (inhibit)"},
        // still asked for: the done flag is an earlier test's
        {TestKind::Function, 0x02, 0x00, 0x13, TestOutcome::NotStarted, "not started (inhibit)"},
        {TestKind::Function, 0x01, 0x00, 0x10, TestOutcome::NotStarted, "not started (rest mode)"},
        {TestKind::Duration, 0x04, 0x00, 0x20, TestOutcome::NotStarted, "not started (no mains)"},
        {TestKind::Duration, 0x02, 0x20, 0x20, TestOutcome::NotStarted, "not started (max delay exceeded)"},
        {TestKind::Function, std::nullopt, 0x00, 0x02, TestOutcome::NoAnswer, "no answer"},
        {TestKind::Function, 0x02, std::nullopt, 0x02, TestOutcome::NoAnswer, "no answer"},
    };
    for (const Case& c : cases) {
        Reading r;
        r.mode = c.mode;
        r.failure = c.failure;
        r.status = c.status;
        const TestResult result = judgeTest(c.kind, r);
        EXPECT_EQ(result.outcome, c.outcome) << c.word;
        EXPECT_EQ(resultWord(c.kind, result), QString::fromUtf8(c.word));
    }
    // healthText rests on the failure byte: with none read it says there is no answer, and with 0
    // it says the unit is working.
    Reading silent;
    EXPECT_EQ(healthText(silent), QStringLiteral("нет ответа"));
    silent.failure = 0;
    EXPECT_EQ(healthText(silent), QStringLiteral("исправен"));
}

TEST(EmergencyGear, SimulatedFaultsGiveTheirBytesAfterAFunctionTest)
{
    struct Case {
        const char* failures;
        int failureAfterTest;
        const char* word;
    };
    // After a function test each fault shows as its own bit alongside 0x40: battery 0x44, lamp
    // 0x48, circuit 0x41, and battery with lamp 0x4C.
    const Case cases[] = {
        {"", 0x00, "passed"},
        {"\"battery\"", 0x44, "failed (battery failure)"},
        {"\"lamp\"", 0x48, "failed (emergency lamp failure)"},
        {"\"circuit\"", 0x41, "failed (circuit failure)"},
        {"\"duration\"", 0x00, "passed"}, // only a duration test finds a short battery
        {"\"battery\", \"lamp\"", 0x4C, "failed (battery failure, emergency lamp failure)"},
    };
    for (const Case& c : cases) {
        // A fresh Rig for each case keeps one case's faults and test state from reaching the next.
        Rig rig(unitJson(40, QString::fromUtf8(c.failures)));
        ASSERT_TRUE(rig.send(Target::unit(40), ecmd::StartFunctionTest));
        const Reading r = rig.state(40);
        ASSERT_TRUE(r.stateRead()) << c.failures;
        EXPECT_EQ(*r.failure, c.failureAfterTest) << c.failures;
        EXPECT_TRUE(*r.status & status::FunctionTestDone) << c.failures;
        EXPECT_EQ(resultWord(TestKind::Function, judgeTest(TestKind::Function, r)), QString::fromUtf8(c.word));
    }
}

TEST(EmergencyGear, SimulatedDurationTestsAndBlockedStarts)
{
    // a short battery fails the duration test with half the rated time reached
    Rig shortBattery(unitJson(40, QStringLiteral("\"duration\"")));
    ASSERT_TRUE(shortBattery.send(Target::unit(40), ecmd::StartDurationTest));
    // No clock advance is made between the start and the state read, yet the outcome is already
    // final.
    Reading r = shortBattery.state(40);
    EXPECT_EQ(resultWord(TestKind::Duration, judgeTest(TestKind::Duration, r)),
              QStringLiteral("failed (battery duration failure)"));
    std::optional<int> reached;
    run(shortBattery.runner, EmergencyGear(40).fetchByte(ecmd::QueryDurationTestResult, reached));
    EXPECT_EQ(reached, 45); // 90 minutes in 2-minute units

    // a healthy unit reaches the rated duration
    Rig healthy(unitJson(41, QString()));
    ASSERT_TRUE(healthy.send(Target::all(), ecmd::StartDurationTest));
    r = healthy.state(41);
    EXPECT_EQ(judgeTest(TestKind::Duration, r).outcome, TestOutcome::Passed);

    // inhibited: the test waits and says why; re-light lets it run
    Rig inhibited(unitJson(42, QString()));
    // The scenario holds a single device, so device 0 is this unit; the test expects no error text
    // back from setState.
    auto& gear = static_cast<sim::ControlGear&>(inhibited.gateway.gateway().line().device(0));
    EXPECT_TRUE(gear.setState(QStringLiteral("inhibit"), QStringLiteral("true")).isEmpty());
    ASSERT_TRUE(inhibited.send(Target::unit(42), ecmd::StartFunctionTest));
    r = inhibited.state(42);
    EXPECT_EQ(resultWord(TestKind::Function, judgeTest(TestKind::Function, r)), QStringLiteral("not started (inhibit)"));
    // ReLightResetInhibit clears the inhibit, and the waiting test then runs to a pass.
    ASSERT_TRUE(inhibited.send(Target::unit(42), ecmd::ReLightResetInhibit));
    r = inhibited.state(42);
    EXPECT_EQ(judgeTest(TestKind::Function, r).outcome, TestOutcome::Passed);

    // no mains: emergency mode, the test waits
    Rig noMains(unitJson(43, QString()));
    auto& gear43 = static_cast<sim::ControlGear&>(noMains.gateway.gateway().line().device(0));
    EXPECT_TRUE(gear43.setState(QStringLiteral("mains"), QStringLiteral("false")).isEmpty());
    ASSERT_TRUE(noMains.send(Target::unit(43), ecmd::StartFunctionTest));
    r = noMains.state(43);
    EXPECT_EQ(resultWord(TestKind::Function, judgeTest(TestKind::Function, r)), QStringLiteral("not started (no mains)"));
    // The test expects error text for fuse, a failure name the simulator refuses.
    EXPECT_FALSE(gear43.setState(QStringLiteral("emergencyFailures"), QStringLiteral("fuse")).isEmpty());
}

TEST(EmergencyGear, ReadingOfTheSimulatedUnit)
{
    Rig rig(unitJson(40, QString(), 200));
    Reading r;
    // fetchReading runs the state queries and then reads the features, rated duration, emergency
    // level and the timing values.
    run(rig.runner, EmergencyGear(40).fetchReading(r));
    EXPECT_EQ(r.mode, 0x02);
    EXPECT_EQ(r.failure, 0);
    EXPECT_EQ(r.batteryCharge, 200);
    EXPECT_EQ(r.features, 0x19);
    // The rated 180 minutes read as 90 two-minute units. The intervals are 7 days and 52 weeks,
    // and the delays are in quarter hours: 7 * 96 = 672 for a week and 52 * 7 * 96 = 34944 for a
    // year.
    EXPECT_EQ(r.ratedDuration, 90);
    EXPECT_EQ(r.emergencyLevel, 254);
    EXPECT_EQ(r.functionInterval, 7);
    EXPECT_EQ(r.durationInterval, 52);
    EXPECT_EQ(r.prolongTime, 4);
    EXPECT_EQ(r.nextFunctionTest, 7 * 96);
    EXPECT_EQ(r.nextDurationTest, 52 * 7 * 96);

    bool sent = false;
    // The store goes as DTR0, enable, then the command twice, and reading the interval back shows
    // that the unit took 14.
    run(rig.runner, storeValue(Target::unit(40), ecmd::StoreFunctionTestInterval, 14, sent));
    EXPECT_TRUE(sent);
    std::optional<int> interval;
    run(rig.runner, EmergencyGear(40).fetchTiming(TimingSelector::FunctionTestInterval, interval));
    EXPECT_EQ(interval, 14);

    // other gear stays silent to the device type 1 queries: nothing is read, nothing else asked
    Rig led(R"({"devices": [{"kind": "gear", "deviceType": 6, "shortAddress": 40}]})");
    Reading none;
    run(led.runner, EmergencyGear(40).fetchReading(none));
    EXPECT_FALSE(none.stateRead());
    EXPECT_EQ(none.features, std::nullopt);
    EXPECT_EQ(led.gateway.writtenValues(25).size(), 4u * 3u * 2u) << "four state queries, three tries each";

    // multi-type gear with 1 among its types counts as an emergency unit
    Rig multi(R"({"devices": [{"kind": "gear", "deviceType": 255, "types": [1, 6], "shortAddress": 5},
                             {"kind": "gear", "deviceType": 255, "types": [6, 8], "shortAddress": 6},
                             {"kind": "gear", "deviceType": 1, "shortAddress": 7}]})");
    std::vector<int> units;
    // Each pair is an address and its reported device type. 255 marks multi-type gear, whose own
    // types decide: 5 (types 1 and 6) is kept and 6 (types 6 and 8) dropped, while 7 is kept and 8
    // dropped by their single type.
    run(multi.runner, selectEmergencyUnits({{5, 255}, {6, 255}, {7, 1}, {8, 6}}, 3, units));
    EXPECT_EQ(units, (std::vector<int>{5, 7}));
}

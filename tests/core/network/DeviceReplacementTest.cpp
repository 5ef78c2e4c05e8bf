/*
 * Tests DeviceReplacement on a simulated DALI line of three type-6 LED drivers at A0..A2, each
 * test first changing the line by swapping, removing or adding gear. Rig wires a manual clock, an
 * in-memory gateway built from the scenario, recording prompts and a DaliChannel into a
 * ChannelRunner, wrapped by HookedRunner so that a test can intercept or follow single exchanges.
 * Rig::run builds a DeviceReplacement from a plan of the three planned profiles and drives its
 * run() to the end with BlockingDriver. The checks look at the gear settings left on the line, the
 * questions asked, and the result and message texts.
 */
#include "core/dali/DaliChannel.h"
#include "core/dali/DaliFrames.h"
#include "core/luminaires/GearIdentity.h"
#include "core/network/DeviceReplacement.h"
#include "core/platform/Clock.h"
#include "core/platform/Prompts.h"
#include "core/procedure/BlockingDriver.h"
#include "core/procedure/ExchangeRunner.h"
#include "simulator/ControlGear.h"
#include "simulator/InMemoryGatewayAccess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

using namespace brisa;
using namespace brisa::network;
using procedure::Exchange;

namespace {

// Three LED drivers at A0..A2; each test takes some off the line and puts new ones on.
const QByteArray Line = R"({"seed": 7, "devices": [
    {"kind": "gear", "deviceType": 6, "shortAddress": 0, "gtin": 4012345678901},
    {"kind": "gear", "deviceType": 6, "shortAddress": 1, "gtin": 4012345678901},
    {"kind": "gear", "deviceType": 6, "shortAddress": 2, "gtin": 4012345678901, "physicalMinLevel": 50}]})";

// The planned profile is written into whichever gear takes the address. Its groups split into a
// low byte 0b101 and a high byte 0b1, which expectPlanned reads back as the 16-bit mask 0x0105.
// Scenes 0 and 3 differ from the rest.
profiles::ProfileRecord planned(int address)
{
    profiles::ProfileRecord r;
    r.name = QStringLiteral("LED-светильник");
    r.address = address;
    r.type = 6;
    r.fadeTime = 2;
    r.fadeRate = 5;
    r.minLevel = 30;
    r.maxLevel = 200;
    r.systemFailureLevel = 180;
    r.powerOnLevel = 150;
    r.groupsLow = 0b101;
    r.groupsHigh = 0b1;
    r.scenes.fill(255);
    r.scenes[0] = 100;
    r.scenes[3] = 50;
    return r;
}

// Runs the exchanges on the channel; a hook may answer an exchange itself (a cancel) or act on
// the line after one (a device that fails).
class HookedRunner final : public procedure::ExchangeRunner {
public:
    explicit HookedRunner(procedure::ExchangeRunner& inner) : inner_(inner) {}
    // A before hook that returns a reply stands in for the exchange, and the inner runner is never
    // called. Otherwise the exchange runs on the line, and the after hook then sees it, with the
    // reply already taken.
    DaliReply run(const Exchange& e) override
    {
        if (before)
            if (const auto r = before(e))
                return *r;
        const DaliReply r = inner_.run(e);
        if (after)
            after(e);
        return r;
    }
    std::function<std::optional<DaliReply>(const Exchange&)> before;
    std::function<void(const Exchange&)> after;

private:
    procedure::ExchangeRunner& inner_;
};

// The members are built in declaration order and each one uses those above it: the gateway takes
// the clock, the channel the gateway, prompts and store, and the runners the channel. Reordering
// them would hand out references to unbuilt objects.
struct Rig {
    ManualClock clock;
    sim::InMemoryGatewayAccess gateway{sim::InMemoryGatewayAccess::fromScenario(sim::Scenario::fromJson(Line), &clock)};
    RecordingPrompts prompts;
    EmptyOfflineStore store;
    DaliChannel channel{gateway, prompts, store, [] { return 3; }};
    procedure::ChannelRunner onChannel{channel, &clock};
    HookedRunner runner{onChannel};

    sim::DaliLine& line() { return gateway.gateway().line(); }
    void swap(int address, std::uint32_t seed) { ASSERT_TRUE(line().replaceGear(address, seed)); }
    void remove(int address) { line().removeDevice(line().devicesAt(address).front()); }
    void add(const sim::ControlGearSettings& s) { line().addDevice(std::make_unique<sim::ControlGear>(s)); }

    // confirmed and only are passed straight to DeviceReplacement. The run goes to the end before
    // the object is returned for inspection.
    std::unique_ptr<DeviceReplacement> run(std::vector<profiles::ProfileRecord> plan, bool confirmed = false,
                                           std::optional<int> only = std::nullopt)
    {
        auto r = std::make_unique<DeviceReplacement>(std::move(plan), prompts, 3, only, confirmed);
        procedure::BlockingDriver(runner).run(r->run());
        return r;
    }
};

std::vector<profiles::ProfileRecord> plan() { return {planned(0), planned(1), planned(2)}; }

// The gear at `address` holds exactly the planned settings.
void expectPlanned(Rig& rig, int address)
{
    const sim::ControlGear* g = rig.gateway.gearAt(address);
    ASSERT_NE(g, nullptr) << "no gear at A" << address;
    const auto& s = g->settings();
    const auto p = planned(address);
    EXPECT_EQ(s.fadeTime, p.fadeTime);
    EXPECT_EQ(s.fadeRate, p.fadeRate);
    EXPECT_EQ(s.minLevel, p.minLevel);
    EXPECT_EQ(s.maxLevel, p.maxLevel);
    EXPECT_EQ(s.systemFailureLevel, p.systemFailureLevel);
    EXPECT_EQ(s.powerOnLevel, p.powerOnLevel);
    // 0x0105 is groupsHigh 0b1 in the upper byte and groupsLow 0b101 in the lower byte.
    EXPECT_EQ(s.groups, 0x0105);
    for (int scene = 0; scene < 16; ++scene)
        EXPECT_EQ(s.scenes[static_cast<std::size_t>(scene)], p.scenes[static_cast<std::size_t>(scene)]) << scene;
}

// The newcomer that was not taken has no short address again and nothing written.
void expectReleased(Rig& rig, int type)
{
    // After a refusal A1 stays empty, and exactly one gear on the line has no short address. That
    // gear must still hold factory max level, groups and scenes, and the expected device type;
    // devices that are not ControlGear are skipped.
    EXPECT_EQ(rig.gateway.gearAt(1), nullptr);
    int unaddressed = 0;
    for (std::size_t i = 0; i < rig.line().deviceCount(); ++i) {
        const auto* g = dynamic_cast<const sim::ControlGear*>(&rig.line().device(i));
        if (!g || g->shortAddress())
            continue;
        ++unaddressed;
        const sim::ControlGearSettings factory;
        EXPECT_EQ(g->settings().deviceType, type);
        EXPECT_EQ(g->settings().maxLevel, factory.maxLevel);
        EXPECT_EQ(g->settings().groups, 0);
        EXPECT_EQ(g->settings().scenes, factory.scenes);
    }
    EXPECT_EQ(unaddressed, 1);
}

// This is also true when no question was asked at all.
bool allDefaultNo(const RecordingPrompts& p)
{
    return std::all_of(p.questions.begin(), p.questions.end(), [](const PromptMessage& q) { return q.defaultNo; });
}

} // namespace

TEST(DeviceReplacement, OneMissingOneNewcomerAsked)
{
    Rig rig;
    // The serial is read before the swap so the new gear's serial can be shown to differ.
    const QString oldSerial = luminaires::readGearIdentity(rig.channel, 1, 3).serialNumber().value_or(QString());
    rig.swap(1, 4242);
    rig.prompts.answers = {true};
    const auto r = rig.run(plan());
    EXPECT_TRUE(r->succeeded()) << r->messages().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(r->missing(), std::vector<int>{1});
    ASSERT_EQ(rig.prompts.questions.size(), 1u);
    EXPECT_TRUE(allDefaultNo(rig.prompts));
    expectPlanned(rig, 1);
    const auto id = r->identityAt(1);
    ASSERT_TRUE(id && id->serialNumber());
    EXPECT_NE(*id->serialNumber(), oldSerial);
    EXPECT_EQ(r->results().front().text,
              QStringLiteral("A1 заменено: новое устройство, серийный номер %1, настройки записаны и проверены")
                  .arg(*id->serialNumber()));
    // The devices that answered were left alone.
    EXPECT_EQ(rig.gateway.gearAt(0)->settings().maxLevel, 254);
}

TEST(DeviceReplacement, ConfirmedBeforehandAsksNothingAndMovesAnAddressedNewcomer)
{
    Rig rig;
    rig.remove(1);
    sim::ControlGearSettings stranger;
    stranger.shortAddress = 7;
    stranger.seed = 99;
    rig.add(stranger);
    // The gear is given A7 instead of being unaddressed. With confirmation given beforehand it is
    // taken for A1 without a question, and A7 is left empty.
    const auto r = rig.run(plan(), true);
    EXPECT_TRUE(r->succeeded()) << r->messages().join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(rig.prompts.questions.empty());
    expectPlanned(rig, 1);
    EXPECT_EQ(rig.gateway.gearAt(7), nullptr);
}

TEST(DeviceReplacement, TwoMissingTwoNewcomersPickedWithLocate)
{
    Rig rig;
    rig.swap(1, 5001);
    rig.remove(2);
    sim::ControlGearSettings fresh;
    fresh.seed = 5002;
    rig.add(fresh);
    // A1: the first newcomer shown is not it, the second is (which the extension had put on A2,
    // so the one on A1 moves aside first); A2: the one left.
    rig.prompts.answers = {false, true, true};
    const auto r = rig.run(plan());
    // There are three answers for two places: the first newcomer shown for A1 is refused, the
    // second is taken, and A2 gets the one left.
    EXPECT_EQ(rig.prompts.questions.size(), 3u);
    EXPECT_TRUE(allDefaultNo(rig.prompts));
    const auto frames = rig.gateway.writtenValues(25);
    EXPECT_GE(std::count(frames.begin(), frames.end(), std::uint16_t{0xFF06}), 3); // RECALL MIN to all per look
    expectPlanned(rig, 1);
    expectPlanned(rig, 2);
    EXPECT_EQ(rig.line().devicesAt(1).size(), 1u);
    EXPECT_EQ(rig.line().devicesAt(2).size(), 1u);
    EXPECT_TRUE(r->succeeded()) << r->messages().join(QLatin1Char('\n')).toStdString();
}

// The rows that must not end in success, each with what the line holds afterwards.
TEST(DeviceReplacement, RowsThatWriteNothingOrSayWhatFailed)
{
    struct Row {
        const char* name;
        std::function<void(Rig&)> setup;
        std::deque<bool> answers;
        const char* said; // part of the result's text
        std::function<void(Rig&)> check;
    };
    const auto typeFiveNewcomer = [](Rig& rig) {
        rig.remove(1);
        sim::ControlGearSettings dc;
        dc.deviceType = 5;
        dc.seed = 77;
        rig.add(dc);
    };
    // For each row: setup changes the line or hooks the runner, answers feeds the prompts, said
    // must appear in the first result, and check inspects the line. In the read-back row, A2's
    // gear in Line has physicalMinLevel 50, so the min read back differs from the planned 30 even
    // though max 200 was written.
    const std::vector<Row> rows = {
        {"declined", [](Rig& rig) { rig.swap(1, 4242); }, {false}, "отказ пользователя",
         [](Rig& rig) { expectReleased(rig, 6); }},
        {"type mismatch refused", typeFiveNewcomer, {false}, "ничего не записано",
         [](Rig& rig) { expectReleased(rig, 5); }},
        {"newcomer silent after the address change",
         [](Rig& rig) {
             rig.remove(1);
             sim::ControlGearSettings stranger;
             stranger.shortAddress = 7;
             stranger.seed = 99;
             rig.add(stranger);
             // Right after the exchange that stores the short address, every device at A1 is taken
             // off the line, so the newcomer stops answering there and is not left at A7 either.
             rig.runner.after = [&rig](const Exchange& e) {
                 if (e.op == Exchange::Op::StoreValue && e.command == dali::cmd::StoreDtrAsShortAddress)
                     for (const auto i : rig.line().devicesAt(1))
                         rig.line().removeDevice(i);
             };
         },
         {true}, "не отвечает по адресу A1",
         [](Rig& rig) {
             EXPECT_EQ(rig.gateway.gearAt(1), nullptr);
             EXPECT_EQ(rig.gateway.gearAt(7), nullptr);
         }},
        {"read-back difference", [](Rig& rig) { rig.swap(2, 4343); }, {true}, "Min 50 вместо 30",
         [](Rig& rig) { EXPECT_EQ(rig.gateway.gearAt(2)->settings().maxLevel, 200); }},
        {"cancelled while writing",
         [](Rig& rig) {
             rig.swap(1, 4242);
             // The hook lambda is not mutable and is copied along with the std::function, so the
             // flag lives behind a shared pointer that all copies see.
             auto cancelled = std::make_shared<bool>(false);
             rig.runner.before = [cancelled](const Exchange& e) -> std::optional<DaliReply> {
                 if (e.op == Exchange::Op::StoreValue && e.command == dali::cmd::StoreDtrAsMinLevel)
                     *cancelled = true;
                 // The cancel starts at the min-level store and also answers every later exchange,
                 // so nothing after that point reaches the line.
                 if (*cancelled)
                     return DaliReply::of(DaliReply::Kind::Cancelled);
                 return std::nullopt;
             };
         },
         {true}, "отменена при записи",
         [](Rig& rig) {
             // These checks rely on the write order: fade time and fade rate go before min level,
             // which goes before max level and groups.
             const auto& s = rig.gateway.gearAt(1)->settings();
             EXPECT_EQ(s.fadeTime, 2); // written before the cancel
             EXPECT_EQ(s.fadeRate, 5);
             EXPECT_EQ(s.minLevel, 1); // not after it
             EXPECT_EQ(s.maxLevel, 254);
             EXPECT_EQ(s.groups, 0);
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row gets a new Rig, so hooks and line changes from one row never reach the next.
        Rig rig;
        row.setup(rig);
        rig.prompts.answers = row.answers;
        const auto r = rig.run(plan());
        EXPECT_FALSE(r->succeeded());
        EXPECT_TRUE(allDefaultNo(rig.prompts));
        ASSERT_FALSE(r->results().empty()) << r->messages().join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(r->results().front().text.contains(QString::fromUtf8(row.said)))
            << r->results().front().text.toStdString();
        row.check(rig);
        // A0 was never touched.
        EXPECT_EQ(rig.gateway.gearAt(0)->settings().maxLevel, 254);
    }
}

TEST(DeviceReplacement, TypeMismatchWrittenOnlyOnTheUsersOwnYes)
{
    Rig rig;
    rig.remove(1);
    sim::ControlGearSettings dc;
    dc.deviceType = 5;
    dc.seed = 77;
    rig.add(dc);
    // The confirmation given beforehand does not cover another device type: it is asked.
    rig.prompts.answers = {true};
    // confirmed is true, yet the type-5 newcomer still brings one question, and its answer alone
    // permits the write.
    const auto r = rig.run(plan(), true);
    ASSERT_EQ(rig.prompts.questions.size(), 1u);
    EXPECT_TRUE(rig.prompts.questions.front().text.contains(QStringLiteral("отличается")));
    EXPECT_TRUE(r->succeeded()) << r->messages().join(QLatin1Char('\n')).toStdString();
    expectPlanned(rig, 1);
}

TEST(DeviceReplacement, NothingMissingNothingDone)
{
    Rig rig;
    const auto r = rig.run(plan(), true);
    // With every planned address answering there is nothing to replace: no result rows, a message
    // saying so, and not succeeded.
    EXPECT_FALSE(r->succeeded());
    EXPECT_TRUE(r->results().empty());
    EXPECT_TRUE(r->messages().contains(QStringLiteral("Все устройства плана отвечают: заменять нечего")));
    const auto frames = rig.gateway.writtenValues(25);
    EXPECT_TRUE(std::none_of(frames.begin(), frames.end(), [](std::uint16_t f) { return (f & 0xFF00) == 0xA300; }));
}

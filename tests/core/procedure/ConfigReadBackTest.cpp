// The configuration read-back: a configuration command counts as done only when its read-back
// query answers what the device must hold.
#include "common/ScriptedBus.h"
#include "core/dali/CommandFacts.h"
#include "core/dali/DaliFrames.h"
#include "core/procedure/BlockingDriver.h"
#include "core/procedure/ConfigReadBack.h"

#include <gtest/gtest.h>

using namespace brisa;
using namespace brisa::procedure;
using Kind = DaliReply::Kind;
using Check = ConfigOutcome::Check;

namespace {

// One row of the table: the write to make, the expected check, the byte the read-back found, and
// the lines the bus must record, in order.
struct Case {
    const char* name;
    ConfigWrite write;
    std::vector<DaliReply> replies; // in the order the exchanges are asked
    Check check;
    // The byte that stands as evidence, or nullopt when none does. A moved device's answer at its
    // new address still counts here.
    std::optional<int> found;
    QStringList asked;
};

// Short builders keep each scripted reply to a few characters: a(200) is a device answering 200, k
// a reply of the given kind, sent() an exchange that went out.
DaliReply a(int byte) { return DaliReply::answer(static_cast<std::uint8_t>(byte)); }
DaliReply k(Kind kind) { return DaliReply::of(kind); }
DaliReply sent() { return DaliReply::sent(); }

// The compared part of the answer depends on the command. Fade time 20 is expected back as 15 in
// the high nibble, so 0xF7 holds, and fade rate 3 sits in the low nibble of 0x73. AddToGroup0 + 9,
// command 105, is checked at bit 1 of query 193, so 0x02 holds. RemoveFromGroup0 + 3 read back as
// 0x08 still has bit 3 set and differs.
const std::vector<Case>& cases()
{
    using namespace dali::cmd;
    // A short address of 255 is proved only by three silent looks and then a bus check that goes
    // out; a bus fault on that check leaves it unknown, and any answer differs. (40 << 1) | 1 is
    // 81: the device must answer at 40 and fall silent at 6. Without a value, DTR0 is queried
    // first and its 180 becomes the expected value.
    static const std::vector<Case> c{
        {"max level held", {5, StoreDtrAsMaxLevel, 200}, {sent(), a(200)}, Check::Holds, 200,
         {"store A5 42=200", "query-once A5 161"}},
        {"max level clamped by the device", {5, StoreDtrAsMaxLevel, 200}, {sent(), a(254)}, Check::Differs, 254,
         {"store A5 42=200", "query-once A5 161"}},
        {"fade time above 15 reads back as 15", {5, StoreDtrAsFadeTime, 20}, {sent(), a(0xF7)}, Check::Holds, 0xF7,
         {"store A5 46=20", "query-once A5 165"}},
        {"fade rate in the low nibble", {5, StoreDtrAsFadeRate, 3}, {sent(), a(0x73)}, Check::Holds, 0x73,
         {"store A5 47=3", "query-once A5 165"}},
        {"scene level", {2, StoreDtrAsScene0 + 4, 100}, {sent(), a(99)}, Check::Differs, 99,
         {"store A2 68=100", "query-once A2 180"}},
        {"group 9 in the high byte", {5, AddToGroup0 + 9, 0}, {sent(), a(0x02)}, Check::Holds, 2,
         {"store A5 105=0", "query-once A5 193"}},
        {"group 3 still set after its removal", {5, RemoveFromGroup0 + 3, 0}, {sent(), a(0x08)}, Check::Differs, 8,
         {"store A5 115=0", "query-once A5 192"}},
        {"bus fault before the frames: nothing to read back", {5, StoreDtrAsMaxLevel, 200}, {k(Kind::BusFault)},
         Check::NotSent, std::nullopt, {"store A5 42=200"}},
        {"a pair in doubt that the device stored", {5, StoreDtrAsMaxLevel, 200}, {k(Kind::LinkFailure), a(200)},
         Check::Holds, 200, {"store A5 42=200", "query-once A5 161"}},
        {"lost looks are asked again, then unknown", {5, StoreDtrAsMaxLevel, 200},
         {sent(), k(Kind::LinkFailure), k(Kind::GatewayBusy), k(Kind::LinkFailure)}, Check::Unknown, std::nullopt,
         {"store A5 42=200", "query-once A5 161", "query-once A5 161", "query-once A5 161"}},
        {"a silent device confirms nothing", {5, StoreDtrAsPowerOnLevel, 100}, {sent(), k(Kind::NoAnswer)},
         Check::Unknown, std::nullopt, {"store A5 45=100", "query-once A5 163"}},
        {"address taken away: silence on a healthy bus", {7, StoreDtrAsShortAddress, 255},
         {sent(), k(Kind::NoAnswer), k(Kind::NoAnswer), k(Kind::NoAnswer), sent()}, Check::Holds, std::nullopt,
         {"store A7 128=255", "query-once A7 153", "query-once A7 153", "query-once A7 153", "bus check"}},
        {"address taken away: silence under a bus fault is no proof", {7, StoreDtrAsShortAddress, 255},
         {sent(), k(Kind::NoAnswer), k(Kind::NoAnswer), k(Kind::NoAnswer), k(Kind::BusFault)}, Check::Unknown,
         std::nullopt, {"store A7 128=255", "query-once A7 153", "query-once A7 153", "query-once A7 153", "bus check"}},
        {"address taken away: answers at the second look", {7, StoreDtrAsShortAddress, 255},
         {sent(), k(Kind::NoAnswer), a(6)}, Check::Differs, 6,
         {"store A7 128=255", "query-once A7 153", "query-once A7 153"}},
        {"address taken away: still answers", {7, StoreDtrAsShortAddress, 255}, {sent(), a(6)}, Check::Differs, 6,
         {"store A7 128=255", "query-once A7 153"}},
        {"moved: answers at the new address, silent at the old", {6, StoreDtrAsShortAddress, (40 << 1) | 1},
         {sent(), a(6), k(Kind::NoAnswer), k(Kind::NoAnswer), k(Kind::NoAnswer), sent()}, Check::Holds, 6,
         {"store A6 128=81", "query-once A40 153", "query-once A6 153", "query-once A6 153", "query-once A6 153",
          "bus check"}},
        {"moved: nothing at the new address", {6, StoreDtrAsShortAddress, (40 << 1) | 1}, {sent(), k(Kind::NoAnswer)},
         Check::Unknown, std::nullopt, {"store A6 128=81", "query-once A40 153"}},
        {"without a value the device's DTR0 is what it stores", {5, StoreDtrAsMaxLevel, std::nullopt},
         {a(180), sent(), a(180)}, Check::Holds, 180, {"query-once A5 152", "config A5 42", "query-once A5 161"}},
        {"RESET has no read-back", {5, Reset, std::nullopt}, {sent()}, Check::Unknown, std::nullopt, {"config A5 32"}},
    };
    return c;
}

// Parameterised by row index, so each row runs and fails as a test of its own.
class ConfigReadBackTable : public ::testing::TestWithParam<std::size_t> {};

TEST_P(ConfigReadBackTable, HoldsOnlyWhenTheDeviceAnswersTheValue)
{
    const Case& c = cases()[GetParam()];
    test::ScriptedBus bus;
    bus.replies.assign(c.replies.begin(), c.replies.end());
    ConfigOutcome outcome;
    // writeConfig sends the write and then its read-back into outcome; the checks below read
    // outcome once run has returned.
    BlockingDriver(bus).run(writeConfig(c.write, outcome));
    EXPECT_EQ(outcome.check, c.check) << c.name;
    EXPECT_EQ(outcome.found, c.found) << c.name;
    EXPECT_EQ(bus.asked, c.asked) << c.name;
    // A reply left over means the procedure asked fewer exchanges than the row scripted, for
    // example a read-back that was skipped.
    EXPECT_TRUE(bus.replies.empty()) << c.name << ": not every scripted reply was asked for";
}

INSTANTIATE_TEST_SUITE_P(Cases, ConfigReadBackTable, ::testing::Range<std::size_t>(0, cases().size()));

TEST(ConfigReadBack, ReadBackAloneSendsNothing)
{
    test::ScriptedBus bus;
    bus.answer({200});
    ConfigOutcome outcome;
    // readBackConfig runs only the query step, so one scripted answer is enough and no store line
    // is recorded.
    BlockingDriver(bus).run(readBackConfig({5, dali::cmd::StoreDtrAsMaxLevel, 200}, outcome));
    EXPECT_TRUE(outcome.holds());
    EXPECT_EQ(bus.asked, QStringList{QStringLiteral("query-once A5 161")});
}

TEST(ConfigReadBack, FactsNameTheQueryOfEveryStoringCommand)
{
    using namespace dali::cmd;
    using E = dali::ReadBack::Expect;
    // Each command paired with the read-back its facts must name: the query, which part of the
    // answer is compared, and the bit index used by the group rows. For example, group 7 is bit 7
    // of QueryGroups0To7 and group 8 is bit 0 of QueryGroups8To15.
    const struct {
        int command;
        std::optional<dali::ReadBack> readBack;
    } rows[] = {
        {StoreDtrAsMaxLevel, dali::ReadBack{QueryMaxLevel, E::Value, 0}},
        {StoreDtrAsMinLevel, dali::ReadBack{QueryMinLevel, E::Value, 0}},
        {StoreDtrAsSystemFailureLevel, dali::ReadBack{QuerySystemFailureLevel, E::Value, 0}},
        {StoreDtrAsPowerOnLevel, dali::ReadBack{QueryPowerOnLevel, E::Value, 0}},
        {StoreDtrAsFadeTime, dali::ReadBack{QueryFadeTimeRate, E::HighNibble, 0}},
        {StoreDtrAsFadeRate, dali::ReadBack{QueryFadeTimeRate, E::LowNibble, 0}},
        {StoreDtrAsScene0 + 15, dali::ReadBack{QuerySceneLevel0 + 15, E::Value, 0}},
        {RemoveFromScene0 + 2, dali::ReadBack{QuerySceneLevel0 + 2, E::Mask, 0}},
        {AddToGroup0 + 7, dali::ReadBack{QueryGroups0To7, E::BitSet, 7}},
        {AddToGroup0 + 8, dali::ReadBack{QueryGroups8To15, E::BitSet, 0}},
        {RemoveFromGroup0 + 15, dali::ReadBack{QueryGroups8To15, E::BitClear, 7}},
        {StoreDtrAsShortAddress, dali::ReadBack{QueryDeviceType, E::ShortAddress, 0}},
        {Reset, std::nullopt},
        {RecallMaxLevel, std::nullopt},
        {QueryMaxLevel, std::nullopt},
    };
    for (const auto& row : rows) {
        // Every listed command must have facts, including those without a read-back: Reset,
        // RecallMaxLevel and the query itself.
        const dali::CommandFacts* facts = dali::commandFacts(row.command);
        ASSERT_NE(facts, nullptr) << row.command;
        EXPECT_EQ(facts->readBack, row.readBack) << row.command;
    }
    // (63 << 1) | 1, that is 127, gives address 63, while 255 gives none.
    EXPECT_EQ(dali::storedShortAddress((63 << 1) | 1), 63);
    EXPECT_EQ(dali::storedShortAddress(255), std::nullopt);
    EXPECT_EQ(dali::storedShortAddress(80), std::nullopt); // selector bit clear: no short address
}

} // namespace

/*
 * Tests DaliChannel, which turns each DALI operation into frame writes to gateway register 25 and
 * reads of the reply state (24), answer (26) and bus fault (29) registers, as logged by a
 * FakeGateway. Each operation reads the bus fault before any frame, and refuses out-of-range
 * arguments, a fault, no connection or an unreadable fault register. In Editor mode, queries and
 * stored settings go to an OfflineStore instead. The cases pin the retry pattern, the bound on
 * busy reply looks, the groups re-sent after a lost frame, and how a frame pair's timing is
 * judged.
 */
#include "core/dali/DaliChannel.h"
#include "core/platform/Prompts.h"

#include "FakeGateway.h"

#include <gtest/gtest.h>

using namespace brisa;
using brisa::test::FakeGateway;

namespace {

// An offline store that records what it is asked and answers from a fixed value.
class RecordingStore final : public OfflineStore {
public:
    // Records each query and answers with the fixed answer, so editor-mode tests can check what
    // the channel asked.
    std::optional<int> storeQuery(int address, int command) override
    {
        queries.push_back({address, command});
        return answer;
    }
    int storeSetting(int address, int command, int value) override
    {
        settings.push_back({address, command, value});
        return Done;
    }
    // 77 is what every editor-mode query returns unless a test changes it.
    int answer = 77;
    std::vector<std::vector<int>> queries;
    std::vector<std::vector<int>> settings;
};

using Kind = DaliReply::Kind;
DaliReply answer(int byte) { return DaliReply::answer(static_cast<std::uint8_t>(byte)); }
DaliReply reply(Kind kind) { return DaliReply::of(kind); }

// The channel reads n through its lambda, so setting n after construction still changes the
// retries, as RetryCountSetsPassesAndPolls does.
struct ChannelTest : ::testing::Test {
    FakeGateway gw;
    RecordingPrompts prompts;
    RecordingStore store;
    int n = 3;
    DaliChannel channel{gw, prompts, store, [this] { return n; }};

    // W and R build expected log entries: a write of a value to a register, and a read of a
    // register.
    static constexpr auto W = FakeGateway::W;
    static constexpr auto R = FakeGateway::R;
};

} // namespace

TEST_F(ChannelTest, StoreValueWritesDtrThenTheCommandTwice)
{
    // Value 200 (0xC8) goes to DTR0 as 0xA3C8, then command 45 (0x2D) to address 5 goes twice as
    // 0x0B2D; the address byte is 5 × 2 + 1 = 0x0B.
    channel.StoreValue(5, 45, 200);
    const std::vector<FakeGateway::Access> expected{R(29), W(25, 0xA3C8), W(25, 0x0B2D), W(25, 0x0B2D)};
    EXPECT_EQ(gw.log, expected);
}

TEST_F(ChannelTest, StoreGroupValueWritesDtrThenTheGroupCommandTwice)
{
    // Group 2 gives the address byte 0x85, that is 0x80 + 2 × 2 + 1, and command 46 is 0x2E.
    channel.StoreGroupValue(2, 46, 7);
    const std::vector<FakeGateway::Access> expected{R(29), W(25, 0xA307), W(25, 0x852E), W(25, 0x852E)};
    EXPECT_EQ(gw.log, expected);
}

TEST_F(ChannelTest, FramesOfEachOperation)
{
    struct Case {
        const char* name;
        std::function<void(DaliChannel&)> run;
        std::vector<std::uint16_t> frames;
    };
    // SetDtr picks DTR0, DTR1 or DTR2 by its first argument (0xA3, 0xC3, 0xC5). ReadMemory sets
    // DTR1 to the bank and DTR0 to the location before 0xC5, and takes the address modulo 128, so
    // 130 becomes 2 (0x05). ReadNextMemory sends 0xC5 alone.
    const std::vector<Case> cases{
        {"SetDtr 0", [](DaliChannel& c) { c.SetDtr(0, 9); }, {0xA309}},
        {"SetDtr 1", [](DaliChannel& c) { c.SetDtr(1, 9); }, {0xC309}},
        {"SetDtr 2", [](DaliChannel& c) { c.SetDtr(2, 9); }, {0xC509}},
        {"DirectArcPower", [](DaliChannel& c) { c.DirectArcPower(5, 200); }, {0x0AC8}},
        {"DirectArcPowerGroup", [](DaliChannel& c) { c.DirectArcPowerGroup(3, 10); }, {0x860A}},
        {"SendCommand", [](DaliChannel& c) { c.SendCommand(7, 5); }, {0x0F05}},
        {"SendCommandTwice", [](DaliChannel& c) { c.SendCommandTwice(7, 32); }, {0x0F20, 0x0F20}},
        {"SendConfig", [](DaliChannel& c) { c.SendConfig(1, 99); }, {0x0363, 0x0363}},
        {"SendFrame", [](DaliChannel& c) { c.SendFrame(0xFF, 0x05); }, {0xFF05}},
        {"QueryOnce", [](DaliChannel& c) { c.QueryOnce(2, 153); }, {0x0599}},
        {"QueryDtrContent 1", [](DaliChannel& c) { c.QueryDtrContent(2, 1); }, {0x059C}},
        {"QueryDtrContent 2", [](DaliChannel& c) { c.QueryDtrContent(2, 2); }, {0x059D}},
        {"ReadMemory", [](DaliChannel& c) { c.ReadMemory(3, 1, 4); }, {0xC301, 0xA304, 0x07C5}},
        {"ReadMemory modulo 128", [](DaliChannel& c) { c.ReadMemory(130, 0, 0); }, {0xC300, 0xA300, 0x05C5}},
        {"ReadNextMemory", [](DaliChannel& c) { c.ReadNextMemory(63); }, {0x7FC5}},
    };
    for (const auto& c : cases) {
        // Each case gets its own gateway, so framesWritten and the log hold only that operation.
        FakeGateway fresh;
        DaliChannel ch{fresh, prompts, store, [] { return 3; }};
        c.run(ch);
        EXPECT_EQ(fresh.framesWritten(), c.frames) << c.name;
        ASSERT_FALSE(fresh.log.empty()) << c.name;
        EXPECT_EQ(fresh.log.front(), R(29)) << c.name << ": the bus fault is read before any frame";
    }
}

TEST_F(ChannelTest, QueryWithRetryWithoutAnswerPollsNineTimesResendsThreeTimesAndTellsTheUser)
{
    EXPECT_EQ(channel.QueryWithRetry(5, 160), reply(Kind::NoAnswer));
    // Passes and polls per pass both follow the retry count. With 3, that is 3 × 3 = 9 polls of
    // register 24 and 4 frames: the first send plus one re-send after each pass.
    EXPECT_EQ(gw.count(false, 24), 9);
    EXPECT_EQ(gw.count(false, 26), 0);
    EXPECT_EQ(gw.framesWritten(), std::vector<std::uint16_t>(4, 0x0BA0));
    // The third re-send comes after the last poll.
    EXPECT_EQ(gw.log.back(), W(25, 0x0BA0));
    ASSERT_EQ(prompts.messages.size(), 1u);
    EXPECT_EQ(prompts.messages[0].text, QString::fromUtf8("Устройство DALI не ответило"));
}

TEST_F(ChannelTest, WithoutItsMessageAnUnansweredQueryIsLeftToTheCallerToSay)
{
    channel.setNoAnswerMessage(false);
    EXPECT_EQ(channel.QueryWithRetry(5, 160), reply(Kind::NoAnswer));
    EXPECT_EQ(gw.framesWritten(), std::vector<std::uint16_t>(4, 0x0BA0)); // the same re-sends
    EXPECT_TRUE(prompts.messages.empty());
}

TEST_F(ChannelTest, RetryCountSetsPassesAndPolls)
{
    // With n = 2, two passes of two polls give 4 polls, and the frame goes 3 times.
    n = 2;
    EXPECT_EQ(channel.QueryWithRetry(5, 160), reply(Kind::NoAnswer));
    EXPECT_EQ(gw.count(false, 24), 4);
    EXPECT_EQ(gw.framesWritten().size(), 3u);
}

TEST_F(ChannelTest, AnswerOnFirstPollReadsTheAnswerWithoutResend)
{
    // Reply state 3 means an answer waits: one poll, one read of 26 and no re-send.
    gw.registers[24] = 3;
    gw.registers[26] = 254;
    EXPECT_EQ(channel.QueryWithRetry(5, 160), answer(254));
    const std::vector<FakeGateway::Access> expected{R(29), W(25, 0x0BA0), R(24), R(26)};
    EXPECT_EQ(gw.log, expected);
    EXPECT_TRUE(prompts.messages.empty());
}

TEST_F(ChannelTest, AnswerInSecondPassComesAfterOneResend)
{
    // The three polls of the first pass read 0, 1 and 0. After one re-send, the fourth poll reads
    // 3, and the answer 12 is read.
    gw.replyStates = {0, 1, 0, 3};
    gw.registers[26] = 12;
    EXPECT_EQ(channel.QueryWithRetry(4, 153), answer(12));
    EXPECT_EQ(gw.framesWritten().size(), 2u);
    EXPECT_EQ(gw.count(false, 24), 4);
}

TEST_F(ChannelTest, FailedReadOfAnswerIsAnUnansweredPollNeverZero)
{
    gw.registers[24] = 3;
    gw.registers[26] = 99;
    // Only the next read of 26 fails; that poll counts as unanswered, never as an answer of 0.
    gw.failNextReadsOf[26] = 1;
    // The next poll finds the answer still there and reads it.
    EXPECT_EQ(channel.QueryWithRetry(5, 160), answer(99));
    const std::vector<FakeGateway::Access> expected{R(29), W(25, 0x0BA0), R(24), R(26), R(24), R(26)};
    EXPECT_EQ(gw.log, expected);

    // With every read of 26 failing, the retries run out. The result is LinkFailure rather than
    // NoAnswer, though the same message is shown; the single-look operations then report
    // LinkFailure too.
    gw.failingReads.insert(26);
    EXPECT_EQ(channel.QueryWithRetry(5, 160), reply(Kind::LinkFailure));
    ASSERT_EQ(prompts.messages.size(), 1u);
    EXPECT_EQ(prompts.messages[0].text, QString::fromUtf8("Устройство DALI не ответило"));

    EXPECT_EQ(channel.QueryOnce(5, 160), reply(Kind::LinkFailure));
    EXPECT_EQ(channel.ReadMemory(5, 0, 3), reply(Kind::LinkFailure));
    EXPECT_EQ(channel.QueryDtrContent(5, 0), reply(Kind::LinkFailure));
}

TEST_F(ChannelTest, SingleLookKeepsLookingWhileTheFrameIsOnTheBus)
{
    struct Case {
        const char* name;
        std::deque<std::uint16_t> states;
        DaliReply reply;
        int looks;
    };
    // States per look: 0 and 1 end with NoAnswer, 2 is busy and is looked at again, 3 is an answer
    // read from 26, and 4 is a collision.
    const int bound = DaliChannel::BusyLookBound;
    const std::vector<Case> cases{
        {"answer at once", {3}, answer(42), 1},
        {"answer after two busy looks", {2, 2, 3}, answer(42), 3},
        {"no answer after a busy look", {2, 1}, reply(Kind::NoAnswer), 2},
        {"idle: no answer", {0}, reply(Kind::NoAnswer), 1},
        {"collision", {2, 4}, reply(Kind::Collision), 2},
        {"busy up to the bound: the gateway, not the device", std::deque<std::uint16_t>(bound + 5, 2),
         reply(Kind::GatewayBusy), bound},
    };
    for (const auto& c : cases) {
        FakeGateway fresh;
        fresh.replyStates = c.states;
        fresh.registers[26] = 42;
        DaliChannel ch{fresh, prompts, store, [] { return 3; }};
        EXPECT_EQ(ch.QueryOnce(5, 153), c.reply) << c.name;
        EXPECT_EQ(fresh.count(false, 24), c.looks) << c.name;
        EXPECT_EQ(fresh.framesWritten().size(), 1u) << c.name << ": a single look never re-sends";
    }
    EXPECT_TRUE(prompts.messages.empty());
}

TEST_F(ChannelTest, QueryBehindQueuedCommandsWaitsForTheirTurnOnTheBus)
{
    // A fresh gateway and channel, with seven settings stored without waiting: 21 frames queued.
    struct Backlog {
        // Each Backlog owns its gateway, prompts and store, so all three scenarios start from the
        // same 21 queued frames.
        FakeGateway g;
        RecordingPrompts prompts;
        RecordingStore store;
        DaliChannel ch{g, prompts, store, [] { return 3; }};
        Backlog()
        {
            g.registers[26] = 42;
            // Commands 42 to 47 cycle by i % 6, each stored to address 5 with DTR0 100 and a pair:
            // three frames apiece, seven times.
            for (int i = 0; i < 7; ++i)
                ch.StoreValue(5, 42 + i % 6, 100);
        }
    };
    const int busyLooks = 40; // beyond the plain bound, within two looks per queued frame
    ASSERT_GT(busyLooks, DaliChannel::BusyLookBound);
    ASSERT_LT(busyLooks, DaliChannel::BusyLookBound + DaliChannel::LooksPerQueuedFrame * 21);
    // Forty looks at state 2, then one at state 3: the answer comes on look 41.
    std::deque<std::uint16_t> busyThenAnswer(busyLooks, 2);
    busyThenAnswer.push_back(3);

    Backlog once;
    once.g.replyStates = busyThenAnswer;
    EXPECT_EQ(once.ch.QueryOnce(5, 153), answer(42));
    EXPECT_EQ(once.g.count(false, 24), busyLooks + 1);

    // The reply wait neither gives up nor re-sends the query while the backlog goes out.
    Backlog retry;
    retry.g.replyStates = busyThenAnswer;
    EXPECT_EQ(retry.ch.QueryWithRetry(5, 160), answer(42));
    // The 21 queued frames plus the one query frame make 22, so the query was never re-sent.
    EXPECT_EQ(retry.g.framesWritten().size(), 22u);
    EXPECT_TRUE(retry.prompts.messages.empty());

    // Once register 24 has shown a settled state the backlog is gone: the plain bound again.
    Backlog settled;
    // A first query that sees the settled state 1 drops the backlog allowance, so the second query
    // gets only BusyLookBound looks and returns GatewayBusy.
    settled.g.replyStates = {1};
    EXPECT_EQ(settled.ch.QueryOnce(5, 153), reply(Kind::NoAnswer));
    settled.g.replyStates = busyThenAnswer;
    const int before = settled.g.count(false, 24);
    EXPECT_EQ(settled.ch.QueryOnce(5, 153), reply(Kind::GatewayBusy));
    EXPECT_EQ(settled.g.count(false, 24) - before, DaliChannel::BusyLookBound);
}

TEST_F(ChannelTest, ReplyTellsALinkFailureFromASilentDevice)
{
    EXPECT_EQ(channel.QueryOnce(5, 153), reply(Kind::NoAnswer)); // register 24 holds 0: a final state

    // One failed read of 24 during a single look gives LinkFailure rather than NoAnswer.
    gw.failNextReadsOf[24] = 1;
    EXPECT_EQ(channel.QueryOnce(5, 153), reply(Kind::LinkFailure));

    // failWritesFrom counts writes, so writes + 1 makes the next write fail, for the query frame
    // and for StoreValue's DTR0 alike; reset lets writes through again.
    gw.failWritesFrom = gw.writes + 1;
    EXPECT_EQ(channel.QueryOnce(5, 153), reply(Kind::LinkFailure));
    EXPECT_EQ(channel.StoreValue(5, 45, 200), reply(Kind::LinkFailure));
    gw.failWritesFrom.reset();
    EXPECT_EQ(channel.StoreValue(5, 45, 200), DaliReply::sent());

    gw.registers[29] = 1;
    EXPECT_EQ(channel.QueryOnce(5, 153), reply(Kind::BusFault));
    EXPECT_EQ(channel.SendCommand(5, 5), reply(Kind::BusFault));

    // Register 29 still holds 1, yet address 64 gives NotSent, not BusFault: the range check comes
    // before the fault read.
    EXPECT_EQ(channel.SendCommand(64, 5), reply(Kind::NotSent));
}

TEST_F(ChannelTest, FailedReadOfBusFaultSendsNothing)
{
    // A failed read of register 29 is not "no fault": nothing is known about the bus.
    gw.failingReads.insert(29);
    // An unreadable fault register gives LinkFailure for queries, stores and raw frames alike, and
    // busFault() stays false because no fault was read.
    EXPECT_EQ(channel.QueryOnce(5, 153), reply(Kind::LinkFailure));
    EXPECT_EQ(channel.StoreValue(5, 45, 200), reply(Kind::LinkFailure));
    EXPECT_EQ(channel.SendFrame(0xFF, 0x05), reply(Kind::LinkFailure));
    EXPECT_TRUE(gw.framesWritten().empty());
    EXPECT_FALSE(channel.busFault());
}

TEST_F(ChannelTest, FailedReadOfReplyStateCountsAsNoAnswerYet)
{
    // Every poll of 24 fails: all nine polls still run, and the result is LinkFailure.
    gw.failingReads.insert(24);
    EXPECT_EQ(channel.QueryWithRetry(5, 160), reply(Kind::LinkFailure));
    EXPECT_EQ(gw.count(false, 24), 9);
}

TEST_F(ChannelTest, QueryOnceChecksOnceAndIsSilent)
{
    // Address 9 gives 0x13. A single poll of 24 reading 0 ends the query, with no re-send and no
    // message.
    EXPECT_EQ(channel.QueryOnce(9, 153), reply(Kind::NoAnswer));
    const std::vector<FakeGateway::Access> expected{R(29), W(25, 0x1399), R(24)};
    EXPECT_EQ(gw.log, expected);
    EXPECT_TRUE(prompts.messages.empty());
}

TEST_F(ChannelTest, OutOfRangeArgumentsSendNothing)
{
    // Addresses outside 0 to 63, a DTR content index above 2 and a command above 255 give NotSent
    // without any gateway access.
    EXPECT_EQ(channel.QueryWithRetry(64, 160), reply(Kind::NotSent));
    EXPECT_EQ(channel.QueryOnce(-1, 160), reply(Kind::NotSent));
    EXPECT_EQ(channel.QueryDtrContent(5, 3), reply(Kind::NotSent));
    EXPECT_EQ(channel.QueryOnce(5, 256), reply(Kind::NotSent));
    // "No address" (255) would become the broadcast address byte of READ MEMORY LOCATION.
    EXPECT_EQ(channel.ReadMemory(255, 0, 9), reply(Kind::NotSent));
    EXPECT_EQ(channel.ReadNextMemory(255), reply(Kind::NotSent));
    // Address 64, value 256, group 16 and DTR index 3 are out of range; the empty log shows that
    // none of these calls wrote a frame or even read the fault register.
    channel.StoreValue(64, 42, 1);
    channel.StoreValue(5, 42, 256);
    channel.StoreGroupValue(16, 42, 1);
    channel.DirectArcPower(64, 1);
    channel.DirectArcPowerGroup(16, 1);
    channel.SendCommand(64, 5);
    channel.SendCommandTwice(64, 32);
    channel.SendConfig(64, 32);
    channel.SetDtr(3, 1);
    EXPECT_TRUE(gw.log.empty());
    EXPECT_TRUE(prompts.messages.empty());
}

TEST_F(ChannelTest, BusFaultBlocksEveryFrame)
{
    // With a fault, no query, store or raw frame writes a frame, busFault() reports it, and no
    // message is shown.
    gw.registers[29] = 1;
    EXPECT_EQ(channel.QueryWithRetry(5, 160), reply(Kind::BusFault));
    EXPECT_EQ(channel.QueryOnce(5, 160), reply(Kind::BusFault));
    EXPECT_EQ(channel.ReadMemory(5, 0, 0), reply(Kind::BusFault));
    channel.StoreValue(5, 45, 200);
    channel.SendFrame(0xFF, 0x05);
    EXPECT_TRUE(gw.framesWritten().empty());
    EXPECT_TRUE(channel.busFault());
    EXPECT_TRUE(prompts.messages.empty());

    // Once register 29 is clear, the next operation goes through, and its fault read clears
    // busFault().
    gw.registers[29] = 0;
    channel.SendCommand(5, 5);
    EXPECT_FALSE(channel.busFault());
    EXPECT_EQ(gw.framesWritten(), std::vector<std::uint16_t>{0x0B05});
}

TEST_F(ChannelTest, BusFaultAppearingMidSequenceStopsTheNextOperation)
{
    // The gateway reports the fault after taking the DTR; the sequence in progress finishes, the
    // next operation sends nothing.
    gw.onWrite = [this](std::uint8_t, std::uint16_t value) {
        if (value == 0xA3C8)
            gw.registers[29] = 1;
    };
    channel.StoreValue(5, 45, 200);
    channel.StoreValue(6, 45, 200);
    EXPECT_EQ(gw.framesWritten(), (std::vector<std::uint16_t>{0xA3C8, 0x0B2D, 0x0B2D}));
    EXPECT_TRUE(channel.busFault());
}

TEST_F(ChannelTest, RefusedFrameEndsTheSequence)
{
    // The command after a lost DTR would store a stale value: the group starts again from the
    // DTR (N attempts), never with the command alone.
    gw.failWritesFrom = 1;
    EXPECT_EQ(channel.StoreValue(5, 45, 200), reply(Kind::LinkFailure));
    EXPECT_EQ(gw.framesWritten(), std::vector<std::uint16_t>(3, 0xA3C8));
    gw.log.clear();
    // Writes still fail, so the query frame is lost and no reply state is polled.
    EXPECT_EQ(channel.QueryWithRetry(5, 160), reply(Kind::LinkFailure));
    EXPECT_EQ(gw.count(false, 24), 0);
}

TEST_F(ChannelTest, NoConnectionSendsNothingAndAnswersNothing)
{
    // With no connection, every operation returns NotSent and touches neither the gateway nor the
    // offline store.
    gw.mode_ = ConnectionMode::None;
    EXPECT_EQ(channel.QueryWithRetry(5, 160), reply(Kind::NotSent));
    EXPECT_EQ(channel.QueryOnce(5, 160), reply(Kind::NotSent));
    EXPECT_EQ(channel.StoreValue(5, 45, 200), reply(Kind::NotSent));
    EXPECT_EQ(channel.SendFrame(0xFF, 5), reply(Kind::NotSent));
    EXPECT_TRUE(gw.log.empty());
    EXPECT_TRUE(store.queries.empty());
    EXPECT_TRUE(store.settings.empty());
}

TEST_F(ChannelTest, EditorModeIsAnsweredByTheOfflineStore)
{
    // In Editor mode, only QueryWithRetry and QueryOnce ask the store; DTR content and memory
    // reads give NoAnswer. Of the writes, only StoreValue and SendConfig are stored, SendConfig
    // with value 0, and nothing reaches the gateway.
    gw.mode_ = ConnectionMode::Editor;
    EXPECT_EQ(channel.QueryWithRetry(5, 161), answer(77));
    EXPECT_EQ(channel.QueryOnce(6, 153), answer(77));
    EXPECT_EQ(channel.QueryDtrContent(5, 0), reply(Kind::NoAnswer));
    EXPECT_EQ(channel.ReadMemory(5, 0, 0), reply(Kind::NoAnswer));
    EXPECT_EQ(channel.ReadNextMemory(5), reply(Kind::NoAnswer));
    channel.StoreValue(5, 42, 200);
    channel.SendConfig(5, 99);
    channel.SendCommand(5, 5);
    channel.SendCommandTwice(5, 32);
    channel.StoreGroupValue(1, 42, 1);
    channel.DirectArcPower(5, 1);
    channel.DirectArcPowerGroup(1, 1);
    channel.SetDtr(0, 1);
    channel.SendFrame(0xFF, 5);
    EXPECT_TRUE(gw.log.empty());
    EXPECT_EQ(store.queries, (std::vector<std::vector<int>>{{5, 161}, {6, 153}}));
    EXPECT_EQ(store.settings, (std::vector<std::vector<int>>{{5, 42, 200}, {5, 99, 0}}));
}

TEST_F(ChannelTest, EmptyStoreAnswersNothing)
{
    EmptyOfflineStore empty;
    // setOfflineStore replaces the store after construction. An EmptyOfflineStore's silence is
    // NoAnswer, and no message is shown, unlike a silent device online.
    channel.setOfflineStore(empty);
    gw.mode_ = ConnectionMode::Editor;
    EXPECT_EQ(channel.QueryWithRetry(5, 161), reply(Kind::NoAnswer));
    EXPECT_TRUE(prompts.messages.empty());
}

TEST_F(ChannelTest, BusyFlagIsOnlyChangedExplicitly)
{
    EXPECT_FALSE(channel.IsBusy());
    // The flag is not a lock: a send still goes out while it is set.
    channel.SetBusy();
    channel.SendCommand(5, 5); // operations do not look at it
    EXPECT_TRUE(channel.IsBusy());
    EXPECT_EQ(gw.framesWritten().size(), 1u);
    channel.ClearBusy();
    EXPECT_FALSE(channel.IsBusy());
}

TEST_F(ChannelTest, SharedFlagsAreThoseOfTheOwner)
{
    ChannelFlags program;
    // Given a ChannelFlags, the channel uses the owner's busy and busFault fields, so each side
    // sees what the other sets, RefreshBusFault's result included.
    DaliChannel main{gw, prompts, store, [] { return 3; }, program};
    program.busy = true;
    EXPECT_TRUE(main.IsBusy());
    gw.registers[29] = 1;
    main.RefreshBusFault();
    EXPECT_TRUE(program.busFault);
}

TEST_F(ChannelTest, DirectFrameSkipsTheGuardButIsAnsweredLikeAnyFrame)
{
    gw.registers[29] = 1; // the guard would refuse: a direct frame does not look
    gw.registers[26] = 0x42;
    // WriteFrameDirect writes register 25 without reading register 29 and returns whether the
    // write succeeded. CheckReplyOnce then waits as a single look does: one busy look, then the
    // answer.
    EXPECT_TRUE(channel.WriteFrameDirect(0x0B99));
    EXPECT_EQ(gw.log, (std::vector<FakeGateway::Access>{W(25, 0x0B99)}));
    gw.replyStates = {2, 3};
    EXPECT_EQ(channel.CheckReplyOnce(), answer(0x42));
    gw.failWritesFrom = gw.writes + 1;
    EXPECT_FALSE(channel.WriteFrameDirect(0x0B99));
}

TEST_F(ChannelTest, ALostFrameIsSentAgainOnlyInItsSafeGroup)
{
    struct Case {
        const char* name;
        std::function<DaliReply(DaliChannel&)> run;
        std::set<int> lost; // 1-based writes of register 25 whose confirmation is lost
        std::vector<std::uint16_t> frames;
        Kind result;
        bool single; // every frame went with a single attempt (the link does not re-send it)
    };
    // Idempotent commands go with the link's own re-sends; others go as single attempts. After a
    // lost frame, the whole group goes again (DTR0 with its pair, or DTR1 and DTR0 with READ
    // MEMORY LOCATION), up to N attempts, except for commands that are never re-sent. For example,
    // with write 2 of a store lost, 0xA3C8 and 0x0B2A go, then the full group 0xA3C8, 0x0B2A,
    // 0x0B2A.
    const std::vector<Case> cases{
        {"idempotent command: the link's own re-sends", [](DaliChannel& c) { return c.SendCommand(5, 5); }, {},
         {0x0B05}, Kind::Sent, false},
        {"UP is never re-sent", [](DaliChannel& c) { return c.SendCommand(5, 1); }, {1}, {0x0B01}, Kind::LinkFailure,
         true},
        {"STEP DOWN AND OFF is never re-sent", [](DaliChannel& c) { return c.SendFrame(0xFF, 7); }, {1}, {0xFF07},
         Kind::LinkFailure, true},
        {"a store pair goes again with its DTR0", [](DaliChannel& c) { return c.StoreValue(5, 42, 200); }, {2},
         {0xA3C8, 0x0B2A, 0xA3C8, 0x0B2A, 0x0B2A}, Kind::Sent, true},
        {"the second copy lost: the whole group again", [](DaliChannel& c) { return c.StoreValue(5, 42, 200); }, {3},
         {0xA3C8, 0x0B2A, 0x0B2A, 0xA3C8, 0x0B2A, 0x0B2A}, Kind::Sent, true},
        {"a configuration pair is re-sent as a pair", [](DaliChannel& c) { return c.SendFramePair(0x0B, 32); }, {2},
         {0x0B20, 0x0B20, 0x0B20, 0x0B20}, Kind::Sent, true},
        {"INITIALISE is never re-sent", [](DaliChannel& c) { return c.SendFramePair(0xA5, 0); }, {2},
         {0xA500, 0xA500}, Kind::LinkFailure, true},
        {"RANDOMISE is never re-sent", [](DaliChannel& c) { return c.SendFramePair(0xA7, 0); }, {1}, {0xA700},
         Kind::LinkFailure, true},
        {"a pair lost every time: N attempts", [](DaliChannel& c) { return c.StoreValue(5, 42, 200); }, {1, 2, 3},
         {0xA3C8, 0xA3C8, 0xA3C8}, Kind::LinkFailure, true},
        {"READ MEMORY LOCATION goes again with DTR1 and DTR0", [](DaliChannel& c) { return c.ReadMemory(3, 1, 4); },
         {3}, {0xC301, 0xA304, 0x07C5, 0xC301, 0xA304, 0x07C5}, Kind::Answer, true},
        {"the next location is read with its DTRs when the read was lost",
         [](DaliChannel& c) {
             // After reading location 9, a lost next read goes again with DTR1 0 and DTR0 0x0A,
             // location 10.
             c.ReadMemory(3, 0, 9);
             return c.ReadNextMemory(3);
         },
         {4}, {0xC300, 0xA309, 0x07C5, 0x07C5, 0xC300, 0xA30A, 0x07C5}, Kind::Answer, true},
        {"a next read with nothing read before: one attempt", [](DaliChannel& c) { return c.ReadNextMemory(3); }, {1},
         {0x07C5}, Kind::LinkFailure, true},
    };
    for (const auto& c : cases) {
        FakeGateway fresh;
        // State 3 and byte 35 make every query answer at once, so only the lost writes vary
        // between cases.
        fresh.registers[24] = 3;
        fresh.registers[26] = 35;
        fresh.failingWrites = c.lost;
        DaliChannel ch{fresh, prompts, store, [] { return 3; }};
        EXPECT_EQ(c.run(ch).kind(), c.result) << c.name;
        EXPECT_EQ(fresh.framesWritten(), c.frames) << c.name;
        EXPECT_EQ(fresh.singleWrites.size() == c.frames.size(), c.single) << c.name;
    }
}

TEST_F(ChannelTest, ReplyWaitTellsABusyGatewayAndACollisionFromSilence)
{
    struct Case {
        const char* name;
        std::deque<std::uint16_t> states;
        DaliReply reply;
        std::size_t frames;
    };
    const int bound = DaliChannel::BusyLookBound;
    // State 2 keeps the wait going without a re-send. Three looks at 1 end a pass and bring one
    // re-send, after which 3 answers.
    const std::vector<Case> cases{
        {"busy for three looks, then the answer", {2, 2, 2, 3}, answer(42), 1},
        {"busy for ever: no re-send behind itself", std::deque<std::uint16_t>(bound + 20, 2),
         reply(Kind::GatewayBusy), 1},
        {"collision", {4}, reply(Kind::Collision), 1},
        {"silent, then answered after a re-send", {1, 1, 1, 3}, answer(42), 2},
    };
    for (const auto& c : cases) {
        FakeGateway fresh;
        fresh.replyStates = c.states;
        fresh.registers[26] = 42;
        DaliChannel ch{fresh, prompts, store, [] { return 3; }};
        EXPECT_EQ(ch.QueryWithRetry(5, 153), c.reply) << c.name;
        EXPECT_EQ(fresh.framesWritten().size(), c.frames) << c.name;
    }
}

// The devices take two copies as a pair when the second starts within 100 ms of the end of the
// first (a 15.8 ms frame at 1200 bit/s): the link says in which span the gateway took each copy,
// and the starts can be at most the first's earliest to the second's latest apart.
TEST_F(ChannelTest, APairIsJudgedAsTheBusJudgesIt)
{
    using Outcome = RegisterAccess::CopyWrite::Outcome;
    struct Copy {
        Outcome outcome;
        int earliest, latest; // ms
    };
    struct Case {
        const char* name;
        std::function<DaliReply(DaliChannel&)> run;
        std::vector<Copy> copies; // the copies written, in order (the DTR0 is written as usual)
        Kind result;
        std::vector<std::uint16_t> frames;
        QString status;
    };
    const auto storeMax = [](DaliChannel& c) { return c.StoreValue(5, 42, 200); };
    const QString none;
    // A pair's starts may lie as far apart as the first copy's earliest to the second's latest: 0
    // to 115 ms passes, while 0 to 116 is PairInDoubt, with a status naming the 58 ms round trip,
    // and is not retried. A lost or refused second copy sends the whole group again; a lost first
    // copy withholds the second.
    const std::vector<Case> cases{
        {"starts at most 115 ms apart: taken", storeMax, {{Outcome::Echoed, 0, 57}, {Outcome::Echoed, 58, 115}},
         Kind::Sent, {0xA3C8, 0x0B2A, 0x0B2A}, none},
        {"116 ms: in doubt, and a slow link is not tried again", storeMax,
         {{Outcome::Echoed, 0, 58}, {Outcome::Echoed, 58, 116}}, Kind::PairInDoubt, {0xA3C8, 0x0B2A, 0x0B2A},
         "Связь со шлюзом слишком медленная для команд настройки: 58 мс на обмен, нужно не больше 57 мс"},
        {"the second copy's echo lost: the whole group again", storeMax,
         {{Outcome::Echoed, 0, 5}, {Outcome::Unknown, 6, 6}, {Outcome::Echoed, 0, 5}, {Outcome::Echoed, 6, 10}},
         Kind::Sent, {0xA3C8, 0x0B2A, 0x0B2A, 0xA3C8, 0x0B2A, 0x0B2A}, none},
        {"the second copy's echo lost every time: in doubt", storeMax,
         {{Outcome::Echoed, 0, 5}, {Outcome::Unknown, 6, 6}, {Outcome::Echoed, 0, 5}, {Outcome::Unknown, 6, 6},
          {Outcome::Echoed, 0, 5}, {Outcome::Unknown, 6, 6}},
         Kind::PairInDoubt, {0xA3C8, 0x0B2A, 0x0B2A, 0xA3C8, 0x0B2A, 0x0B2A, 0xA3C8, 0x0B2A, 0x0B2A}, none},
        {"the first copy's echo lost: the second is not sent", storeMax,
         {{Outcome::Unknown, 0, 0}, {Outcome::Echoed, 0, 5}, {Outcome::Echoed, 6, 10}}, Kind::Sent,
         {0xA3C8, 0x0B2A, 0xA3C8, 0x0B2A, 0x0B2A}, none},
        {"INITIALISE in doubt is never sent again", [](DaliChannel& c) { return c.SendFramePair(0xA5, 0); },
         {{Outcome::Echoed, 0, 5}, {Outcome::Unknown, 6, 6}}, Kind::PairInDoubt, {0xA500, 0xA500}, none},
        {"the second copy refused: no pair, the whole group again", storeMax,
         {{Outcome::Echoed, 0, 5}, {Outcome::Refused, 6, 6}, {Outcome::Echoed, 0, 5}, {Outcome::Echoed, 6, 10}},
         Kind::Sent, {0xA3C8, 0x0B2A, 0x0B2A, 0xA3C8, 0x0B2A, 0x0B2A}, none},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeGateway fresh;
        RecordingStatusLine status;
        std::size_t next = 0;
        // Answers each copy written with the next scripted outcome and span, its roundTrip being
        // latest − earliest; once the script runs out, it returns a default CopyWrite.
        fresh.copyWrite = [&](std::uint16_t, int) {
            RegisterAccess::CopyWrite w;
            if (next >= c.copies.size())
                return w;
            const Copy& copy = c.copies[next++];
            w.outcome = copy.outcome;
            w.earliest = Milliseconds(copy.earliest);
            w.latest = Milliseconds(copy.latest);
            w.roundTrip = Milliseconds(copy.latest - copy.earliest);
            return w;
        };
        DaliChannel ch{fresh, prompts, store, [] { return 3; }};
        ch.setStatusLine(&status);
        EXPECT_EQ(c.run(ch).kind(), c.result);
        EXPECT_EQ(fresh.framesWritten(), c.frames);
        EXPECT_EQ(next, c.copies.size());
        EXPECT_EQ(status.lastText(), c.status);
        // lastSlowPair holds a value exactly when the status line reported a slow link.
        EXPECT_EQ(ch.lastSlowPair().has_value(), !c.status.isEmpty());
    }
}

// An access that does not time the copies is timed by the channel's clock around each write.
TEST_F(ChannelTest, UntimedCopiesAreTimedByTheChannelsClock)
{
    // ManualClock moves only on advance, so the 150 ms between the two copies of 0x0B2A comes
    // wholly from the write hook.
    ManualClock clock;
    channel.setClock(clock);
    int copies = 0;
    gw.onWrite = [&](std::uint8_t, std::uint16_t value) {
        if (value == 0x0B2A && ++copies == 1)
            clock.advance(Milliseconds(150));
    };
    // 150 ms between the copies is past the pair window, so the result is PairInDoubt, and the
    // three frames show that the store was not retried.
    EXPECT_EQ(channel.StoreValue(5, 42, 200), reply(Kind::PairInDoubt));
    EXPECT_EQ(gw.framesWritten(), (std::vector<std::uint16_t>{0xA3C8, 0x0B2A, 0x0B2A}));
}

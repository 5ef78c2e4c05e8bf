// The fast reply poll against the simulated gateway in real DALI timing on a ManualClock: each
// case runs once with the link's fixed waits and once with the fast poll, and both runs must
// write the same frames and give the same results and messages; the fast one looks at register
// 24 more often.
#include "core/dali/DaliChannel.h"
#include "core/dali/DaliFrames.h"
#include "core/dali/FastReplyPoll.h"
#include "core/platform/Prompts.h"
#include "simulator/InMemoryGatewayAccess.h"
#include "simulator/RequestFaults.h"

#include <gtest/gtest.h>

#include <functional>

using namespace brisa;
using ms = std::chrono::milliseconds;

namespace {

// The simulated gateway with the link's fixed pauses as the gateway link makes them: 25 ms
// after a confirmed write of register 25 and before each read of register 24, none in the
// unpaced accesses.
class PacedAccess final : public RegisterAccess {
public:
    PacedAccess(sim::InMemoryGatewayAccess& inner, Clock& clock) : inner_(inner), clock_(clock) {}
    ConnectionMode mode() const override { return inner_.mode(); }
    int writeRegister(std::uint8_t reg, std::uint16_t value, bool verify) override
    {
        const int result = inner_.writeRegister(reg, value, verify);
        if (result == 1 && reg == DaliChannel::ForwardFrameRegister)
            clock_.sleep(ms(25));
        return result;
    }
    std::optional<std::uint16_t> tryReadRegister(std::uint8_t reg) override
    {
        if (reg == DaliChannel::ReplyStateRegister)
            clock_.sleep(ms(25));
        return inner_.tryReadRegister(reg);
    }
    int writeRegisterUnpaced(std::uint8_t reg, std::uint16_t value, bool verify) override
    {
        return inner_.writeRegister(reg, value, verify);
    }
    std::optional<std::uint16_t> tryReadRegisterUnpaced(std::uint8_t reg) override { return inner_.tryReadRegister(reg); }
    bool readRegisterImage() override { return inner_.readRegisterImage(); }
    const RegisterImage& image() const override { return inner_.image(); }
    RegisterImage& image() override { return inner_.image(); }
    int deviceType() const override { return inner_.deviceType(); }

private:
    sim::InMemoryGatewayAccess& inner_;
    Clock& clock_;
};

struct Outcome {
    std::vector<int> results;
    std::vector<std::uint16_t> frames;
    std::vector<QString> messages;
    int looks = 0;
};

struct Case {
    const char* name;
    std::function<void(sim::InMemoryGatewayAccess&)> prepare;
    std::function<std::vector<int>(DaliChannel&)> run;
    std::vector<int> expected;
};

Outcome runCase(const Case& c, bool fast)
{
    ManualClock clock;
    auto gateway = sim::InMemoryGatewayAccess::withControlGear(3, 6, true, &clock);
    gateway.gateway().setTiming(sim::BusTiming{sim::BusTiming::Mode::Real, 1.0});
    if (c.prepare)
        c.prepare(gateway);
    PacedAccess access(gateway, clock);
    RecordingPrompts prompts;
    EmptyOfflineStore store;
    DaliChannel channel(access, prompts, store, [] { return 3; });
    channel.setFastReplyPoll(clock, [fast] { return fast; });
    Outcome o;
    o.results = c.run(channel);
    o.frames = gateway.writtenValues(DaliChannel::ForwardFrameRegister);
    for (const PromptMessage& m : prompts.messages)
        o.messages.push_back(m.text);
    o.looks = gateway.readCount(DaliChannel::ReplyStateRegister);
    return o;
}

class FastReplyPollCases : public testing::TestWithParam<Case> {};

TEST_P(FastReplyPollCases, SameFramesAndResultsMoreLooks)
{
    const Case& c = GetParam();
    const Outcome fixed = runCase(c, false);
    const Outcome fast = runCase(c, true);
    EXPECT_EQ(fixed.results, c.expected);
    EXPECT_EQ(fast.results, c.expected);
    EXPECT_EQ(fast.frames, fixed.frames);
    EXPECT_EQ(fast.messages, fixed.messages);
    EXPECT_GT(fast.looks, fixed.looks);
}

using namespace dali::cmd;

// A reply as one number for the tables: the byte of an answer, else a negative code per kind.
int code(const DaliReply& reply)
{
    if (reply.answered())
        return *reply.value();
    switch (reply.kind()) {
    case DaliReply::Kind::NoAnswer: return -1;
    case DaliReply::Kind::Collision: return -2;
    case DaliReply::Kind::GatewayBusy: return -3;
    default: return -9;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FastReplyPollCases,
    testing::Values(
        Case{"answered",
             nullptr,
             [](DaliChannel& ch) {
                 return std::vector<int>{code(ch.QueryOnce(0, QueryDeviceType)), code(ch.QueryWithRetry(1, QueryDeviceType)),
                                         code(ch.QueryWithRetry(2, QueryGroups0To7))};
             },
             {6, 6, 0}},
        Case{"unanswered",
             nullptr,
             [](DaliChannel& ch) {
                 return std::vector<int>{code(ch.QueryOnce(7, QueryDeviceType)), code(ch.QueryWithRetry(9, QueryDeviceType))};
             },
             {-1, -1}},
        Case{"busy",
             [](sim::InMemoryGatewayAccess& g) { g.faults().answerBusy(4); },
             [](DaliChannel& ch) {
                 return std::vector<int>{code(ch.QueryOnce(0, QueryDeviceType)), code(ch.QueryOnce(1, QueryDeviceType))};
             },
             {6, 6}},
        Case{"collision",
             [](sim::InMemoryGatewayAccess& g) { g.gearAt(1)->setState(QStringLiteral("shortAddress"), QStringLiteral("0")); },
             [](DaliChannel& ch) {
                 return std::vector<int>{code(ch.QueryOnce(0, QueryDeviceType)), code(ch.QueryWithRetry(0, QueryDeviceType)),
                                         code(ch.QueryOnce(2, QueryDeviceType))};
             },
             {-2, -2, 6}},
        Case{"stored then read back",
             nullptr,
             [](DaliChannel& ch) {
                 ch.StoreValue(1, StoreDtrAsMaxLevel, 200);
                 const int maxLevel = code(ch.QueryWithRetry(1, QueryMaxLevel));
                 ch.SetDtr(0, 77);
                 return std::vector<int>{maxLevel, code(ch.QueryDtrContent(2, 0))};
             },
             {200, 77}}),
    [](const testing::TestParamInfo<Case>& info) {
        std::string name = info.param.name;
        for (char& ch : name)
            if (ch == ' ')
                ch = '_';
        return name;
    });

// A look that finds the frame still on the bus never gives up sooner than the fixed waits would
// have read: the first look after a write answers 2 at 50 ms at the earliest, as a read made
// 25 ms after the write's 25 ms pause; a final state is taken as soon as it shows.
TEST(FastReplyPoll, BusyLooksLastAsLongAsTheFixedWaits)
{
    ManualClock clock;
    FastReplyPoll poll(clock);
    std::vector<ms> readAt;
    std::uint16_t state = 2;
    const FastReplyPoll::ReadState read = [&] {
        readAt.push_back(clock.now());
        return std::optional<std::uint16_t>(state);
    };
    poll.wrote();
    EXPECT_EQ(poll.look(read), std::optional<std::uint16_t>(2));
    EXPECT_EQ(readAt.front(), FastReplyPoll::EarliestEnd);
    EXPECT_EQ(clock.now(), ms(50));
    EXPECT_GT(readAt.size(), 5u);
    state = 3;
    readAt.clear();
    EXPECT_EQ(poll.look(read), std::optional<std::uint16_t>(3));
    EXPECT_EQ(readAt.size(), 1u);
    EXPECT_LE(clock.now(), ms(50) + FastReplyPoll::Step);
    EXPECT_EQ(poll.look(read), std::optional<std::uint16_t>(3)); // final: read at once
    EXPECT_LE(clock.now(), ms(50) + FastReplyPoll::Step);

    // Before the next frame the last one is seen off the bus; a final state needs no more looks.
    poll.wrote();
    state = 1;
    readAt.clear();
    poll.settle(read);
    EXPECT_EQ(readAt.size(), 1u);
    EXPECT_EQ(poll.look(read), std::optional<std::uint16_t>(1));
}

} // namespace

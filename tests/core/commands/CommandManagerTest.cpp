/*
 * Tests the manual send procedure. sendCommand builds an exchange sequence that a BlockingDriver
 * runs against a scripted bus, or that runOnChannel runs against a channel over a fake gateway.
 * Either way it fills a ManagerOutcome, whose texts outcomeText and answerText render. The cases
 * pin the order of the steps (DTR0 frame, command or frame pair, reply check, bus check) and where
 * the sequence stops when a frame did not go out. Also checked: cancellation before any bus
 * access, and the command facts that decide a DTR0 value and a doubled frame.
 */
#include "core/commands/CommandManager.h"
#include "core/dali/DaliChannel.h"
#include "core/platform/Prompts.h"
#include "core/procedure/BlockingDriver.h"
#include "core/procedure/ExchangeRunner.h"

#include "core/dali/FakeGateway.h"

#include <QStringList>

#include <deque>

#include "common/ScriptedBus.h"

#include <gtest/gtest.h>

using namespace brisa;
using brisa::test::ScriptedBus;
using namespace brisa::dali;
using brisa::procedure::BlockingDriver;
using brisa::procedure::Exchange;
using brisa::procedure::ExchangeRunner;
using brisa::test::FakeGateway;
using Kind = DaliReply::Kind;

namespace {


// Shorthands for the replies the scripted bus hands back, one per exchange, in queue order.
DaliReply sent() { return DaliReply::sent(); }
DaliReply of(Kind k) { return DaliReply::of(k); }

} // namespace

TEST(CommandManager, SendProcedureStopsAtTheFirstExchangeThatDidNotGoOut)
{
    struct Case {
        const char* name;
        ManagerSend request;
        std::deque<DaliReply> replies;
        QStringList asked;
        DaliReply result;
        bool sent;
    };
    // Command 42 to address byte 0x15 with 77 (0x4D) for DTR0, sent twice: the DTR0 frame A34D
    // precedes the pair 152A. The query sends the single frame 15A1.
    const ManagerSend storeMax{77, ComposedFrame{0x15, 0x2A}, true};
    const ManagerSend query{std::nullopt, ComposedFrame{0x15, 0xA1}, false};
    // The bus trace when every step goes out: DTR0 frame, the doubled command, a reply check, then
    // a bus fault check.
    const QStringList full{"frame A34D", "frame-pair 152A", "check reply", "bus check"};
    const Case cases[] = {
        {"answered", query, {sent(), DaliReply::answer(254)}, {"frame 15A1", "check reply", "bus check"}, DaliReply::answer(254), true},
        {"unanswered", query, {sent(), of(Kind::NoAnswer)}, {"frame 15A1", "check reply", "bus check"}, of(Kind::NoAnswer), true},
        {"collision", query, {sent(), of(Kind::Collision)}, {"frame 15A1", "check reply", "bus check"}, of(Kind::Collision), true},
        {"answer unreadable", query, {sent(), of(Kind::LinkFailure)}, {"frame 15A1", "check reply", "bus check"},
         of(Kind::LinkFailure), true},
        {"gateway busy", query, {sent(), of(Kind::GatewayBusy)}, {"frame 15A1", "check reply", "bus check"}, of(Kind::GatewayBusy),
         true},
        {"frame lost: no look at an old answer", query, {of(Kind::LinkFailure)}, {"frame 15A1"}, of(Kind::LinkFailure),
         false},
        {"store with DTR0, pair", storeMax, {sent(), sent(), of(Kind::NoAnswer)}, full, of(Kind::NoAnswer), true},
        {"DTR0 lost: nothing more", storeMax, {of(Kind::LinkFailure)}, {"frame A34D"}, of(Kind::LinkFailure), false},
        {"bus fault", storeMax, {of(Kind::BusFault)}, {"frame A34D"}, of(Kind::BusFault), false},
        {"pair lost", storeMax, {sent(), of(Kind::LinkFailure)}, {"frame A34D", "frame-pair 152A"},
         of(Kind::LinkFailure), false},
    };
    // A fresh ScriptedBus per case, so asked holds only this case's requests. run is expected to
    // return true in every case here, failed frames included; only the cancelled driver below
    // returns false.
    for (const Case& c : cases) {
        ScriptedBus bus;
        bus.replies = c.replies;
        ManagerOutcome outcome;
        EXPECT_TRUE(BlockingDriver(bus).run(sendCommand(c.request, outcome))) << c.name;
        EXPECT_EQ(bus.asked, c.asked) << c.name;
        EXPECT_EQ(outcome.result(), c.result) << c.name;
        // sent() is true only when every frame went out; a collision or unreadable answer at the
        // reply check still counts as sent, while a lost DTR0 or lost pair does not.
        EXPECT_EQ(outcome.sent(), c.sent) << c.name;
    }
}

TEST(CommandManager, OutcomeTexts)
{
    // A default outcome, with no frame sent, reads as not sent.
    ManagerOutcome o;
    EXPECT_EQ(outcomeText(o), QString::fromUtf8("Команда не отправлена"));
    o.frame = of(Kind::BusFault);
    EXPECT_EQ(outcomeText(o), QString::fromUtf8("Неисправность шины DALI: команда не отправлена"));
    o.frame = sent();
    o.answer = DaliReply::answer(5);
    EXPECT_EQ(outcomeText(o), QString::fromUtf8("Ответ: 5"));
    o.answer = of(Kind::NoAnswer);
    EXPECT_EQ(outcomeText(o), QString());
    o.answer = of(Kind::Collision);
    EXPECT_EQ(outcomeText(o), QString::fromUtf8("Ответили несколько устройств"));
    o.answer = of(Kind::LinkFailure);
    EXPECT_EQ(outcomeText(o), QString::fromUtf8("Ответ не прочитан"));
    // A fault that rose while the frames went out: a silence (or anything else) is not known.
    o.answer = of(Kind::NoAnswer);
    // busAfter, the bus check after the frames, overrides a silent answer. A fault then gives its
    // own text, and an unreadable check reads as an unread answer. Only a clean check leaves the
    // silence with no text.
    o.busAfter = of(Kind::BusFault);
    EXPECT_EQ(outcomeText(o), QString::fromUtf8("Шина DALI неисправна во время отправки"));
    o.busAfter = of(Kind::LinkFailure);
    EXPECT_EQ(outcomeText(o), QString::fromUtf8("Ответ не прочитан"));
    o.busAfter = sent();
    EXPECT_EQ(outcomeText(o), QString());
}

TEST(CommandManager, CancelledSendTouchesNoBus)
{
    ScriptedBus bus;
    ManagerOutcome outcome;
    BlockingDriver driver(bus);
    // Cancelling before run makes the driver refuse the whole sequence: no bus request is made,
    // and the result kind is Cancelled.
    driver.cancel();
    EXPECT_FALSE(driver.run(sendCommand({7, ComposedFrame{0xFF, 0x2A}, true}, outcome)));
    EXPECT_TRUE(bus.asked.isEmpty());
    EXPECT_FALSE(outcome.sent());
    EXPECT_EQ(outcome.result().kind(), Kind::Cancelled);
}

TEST(CommandManager, SendTwiceThenOneAnswerCheckOnTheChannel)
{
    FakeGateway gw;
    RecordingPrompts prompts;
    EmptyOfflineStore store;
    DaliChannel channel{gw, prompts, store, [] { return 3; }};
    // Reply state 3 in register 24 means an answer waits, and register 26 holds the answer byte
    // 42.
    gw.registers[24] = 3;
    gw.registers[26] = 42;
    ManagerOutcome outcome;
    // The two copies go as one pair behind one bus fault check.
    procedure::runOnChannel(channel, sendCommand({std::nullopt, ComposedFrame{0x87, 0x60}, true}, outcome));
    // The answer is read once after both copies of 0x8760 went out; answerText shows nothing for a
    // silence or a collision.
    EXPECT_EQ(outcome.result(), DaliReply::answer(42));
    // Then one look at the bus fault register after the frames.
    const std::vector<FakeGateway::Access> expected{FakeGateway::R(29), FakeGateway::W(25, 0x8760),
                                                    FakeGateway::W(25, 0x8760), FakeGateway::R(24),
                                                    FakeGateway::R(26), FakeGateway::R(29)};
    EXPECT_EQ(gw.log, expected);
    EXPECT_EQ(answerText(DaliReply::answer(42)), QString::fromUtf8("Ответ: 42"));
    EXPECT_EQ(answerText(DaliReply::of(Kind::NoAnswer)), "");
    EXPECT_EQ(answerText(DaliReply::of(Kind::Collision)), "");

    // With the bus faulty nothing is sent and an old answer in the mailbox is not shown.
    gw.log.clear();
    // A non-zero register 29 is a bus fault: the channel writes no frame and never reads the reply
    // state, so the 42 still in register 26 is not reported.
    gw.registers[29] = 1;
    procedure::runOnChannel(channel, sendCommand({std::nullopt, ComposedFrame{0xFF, 0x05}, false}, outcome));
    EXPECT_EQ(outcome.result(), DaliReply::of(Kind::BusFault));
    EXPECT_TRUE(gw.framesWritten().empty());
    EXPECT_EQ(gw.count(false, 24), 0);

    // In editor mode there is no reply state to look at.
    gw.registers[29] = 0;
    // In Editor mode the gateway is not asked at all: a reply check returns NotSent and leaves the
    // log empty.
    gw.mode_ = ConnectionMode::Editor;
    gw.log.clear();
    EXPECT_EQ(procedure::ChannelRunner(channel).run(Exchange::checkReply()).kind(), Kind::NotSent);
    EXPECT_TRUE(gw.log.empty());
}

TEST(CommandManager, CommandFactsDecideValueAndPair)
{
    // DIRECT ARC POWER takes a value in its own frame and goes once; command 42 stores DTR0 and
    // goes twice.
    EXPECT_TRUE(commandTakesValue(DirectArcPowerCommand));
    EXPECT_FALSE(commandGoesTwice(DirectArcPowerCommand));
    EXPECT_TRUE(commandStoresDtr0(42));
    EXPECT_TRUE(commandGoesTwice(42));
    EXPECT_FALSE(commandStoresDtr0(5));
    EXPECT_FALSE(commandStoresDtr0(258)); // a special command carries its value in its own frame
    EXPECT_TRUE(commandTakesValue(258));
    EXPECT_TRUE(commandGoesTwice(258));
    EXPECT_TRUE(commandGoesTwice(34)); // reserved, in the configuration range
    EXPECT_FALSE(commandGoesTwice(144));
}

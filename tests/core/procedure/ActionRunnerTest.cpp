/*
 * Tests ActionRunner, which runs posted procedures one at a time on a worker thread against an
 * ExchangeRunner while holding the busy flag in ChannelFlags. RecordingBus logs exchanges under a
 * mutex because the worker writes to the log while the test thread reads it. The completion
 * callbacks are checked to run on the main thread. The tests cover order, replacement of a waiting
 * action, refusal while another job holds the flag, dropping waiting actions, and releasing the
 * flag after empty actions and on destruction.
 */
#include "core/platform/ChannelFlags.h"
#include "core/procedure/ActionRunner.h"
#include "core/procedure/ExchangeRunner.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QStringList>
#include <QThread>

#include <gtest/gtest.h>

#include <mutex>

using namespace brisa;
using namespace brisa::procedure;

namespace {

// Records the exchanges it runs (on the worker thread) and answers each with Sent.
class RecordingBus final : public ExchangeRunner {
public:
    DaliReply run(const Exchange& e) override
    {
        std::lock_guard lock(mutex);
        asked << e.describe();
        return DaliReply::sent();
    }
    QStringList taken()
    {
        std::lock_guard lock(mutex);
        return asked;
    }
    std::mutex mutex;
    QStringList asked;
};

// A coroutine procedure with a single arc power exchange to address 1; the reply is stored in the
// caller's variable.
Procedure arc(int level, DaliReply& reply) { reply = co_await ask(Exchange::arcPower(1, level)); }

} // namespace

TEST(ActionRunner, OneAtATimeUnderTheBusyFlagAndANewerLevelReplacesTheWaitingOne)
{
    RecordingBus bus;
    ChannelFlags flags;
    ActionRunner actions(bus, flags);
    QSignalSpy idle(&actions, &ActionRunner::idle);
    DaliReply reply;
    QStringList done;
    // Posts a procedure factory and a completion under a kind; the completion records the level so
    // the run order can be checked.
    const auto post = [&](int kind, int level) {
        return actions.post(
            kind, [&reply, level] { return arc(level, reply); },
            [&done, &reply, level] {
                EXPECT_EQ(QThread::currentThread(), QCoreApplication::instance()->thread());
                EXPECT_EQ(reply.kind(), DaliReply::Kind::Sent);
                done << QString::number(level);
            });
    };
    EXPECT_TRUE(post(1, 10)); // starts at once
    EXPECT_TRUE(flags.busy.load());
    EXPECT_TRUE(actions.busy());
    EXPECT_TRUE(post(0, 1));  // every click counts
    EXPECT_TRUE(post(1, 20)); // waits...
    EXPECT_TRUE(post(1, 30)); // ...and is replaced by the newer level
    EXPECT_TRUE(post(0, 2));
    actions.waitForIdle();
    // Posting order is kept, except that the waiting level 20 is replaced by 30 while every kind 0
    // post runs.
    EXPECT_EQ(bus.taken(), (QStringList{"arc A1 10", "arc A1 1", "arc A1 30", "arc A1 2"}));
    EXPECT_EQ(done, (QStringList{"10", "1", "30", "2"}));
    EXPECT_FALSE(flags.busy.load());
    EXPECT_FALSE(actions.busy());
    // idle is emitted once, when the last action ends.
    EXPECT_EQ(idle.count(), 1);
}

TEST(ActionRunner, RefusedWhileAnotherJobHoldsTheBusAndWaitingActionsCanBeDropped)
{
    RecordingBus bus;
    ChannelFlags flags;
    ActionRunner actions(bus, flags);
    DaliReply reply;
    // While another job holds the flag, post refuses, runs nothing, never calls the completion and
    // leaves the flag set.
    flags.busy.store(true);
    bool ran = false;
    EXPECT_FALSE(actions.post(0, [&] { return arc(5, reply); }, [&] { ran = true; }));
    EXPECT_FALSE(actions.busy());
    EXPECT_TRUE(flags.busy.load()); // the other job's flag stays
    flags.busy.store(false);

    EXPECT_TRUE(actions.post(0, [&] { return arc(6, reply); }));
    EXPECT_TRUE(actions.post(0, [&] { return arc(7, reply); }));
    // dropWaiting discards the queued level 7, and the running level 6 still finishes.
    actions.dropWaiting();
    actions.waitForIdle();
    EXPECT_EQ(bus.taken(), QStringList{"arc A1 6"});
    EXPECT_FALSE(ran);
    EXPECT_FALSE(flags.busy.load());
}

TEST(ActionRunner, AnActionWithoutExchangesEndsAtOnceAndGoingAwayReleasesTheFlag)
{
    RecordingBus bus;
    ChannelFlags flags;
    bool ended = false;
    {
        ActionRunner actions(bus, flags);
        // A procedure with no exchanges finishes inside post: its completion has run and the flag
        // is free before post returns.
        EXPECT_TRUE(actions.post(0, [] { return Procedure(); }, [&] { ended = true; }));
        EXPECT_TRUE(ended);
        EXPECT_FALSE(flags.busy.load());
        DaliReply reply;
        EXPECT_TRUE(actions.post(0, [&] { return arc(8, reply); }));
        EXPECT_TRUE(flags.busy.load());
    }
    // Destroying the runner with an action in flight releases the busy flag.
    EXPECT_FALSE(flags.busy.load());
}

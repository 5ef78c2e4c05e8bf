/*
 * Exercises procedures written as coroutines that co_await exchanges, progress reports and pauses,
 * and the two drivers that run them over an ExchangeRunner. A scripted bus serves replies in order
 * and records each exchange as a text line, so a test checks both the values a procedure ended
 * with and its exact traffic. The blocking driver runs the whole procedure inside run. The async
 * driver keeps the window thread free while exchanges take time and reports progress on that
 * thread. It takes one procedure at a time and ends with a finished signal that carries success.
 */
#include "core/procedure/AsyncDriver.h"
#include "core/procedure/BlockingDriver.h"
#include "core/procedure/ExchangeRunner.h"
#include "core/procedure/Procedure.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <thread>

using namespace brisa;
using namespace brisa::procedure;
using Kind = DaliReply::Kind;

namespace {

// A bus that answers from a script and records what it was asked, as "query A3 160" lines.
class ScriptedBus final : public ExchangeRunner {
public:
    // The lock is held for the whole call, delay included, so exchanges from the async driver and
    // the records in asked stay one at a time.
    DaliReply run(const Exchange& e) override
    {
        std::lock_guard lock(mutex_);
        asked.push_back(e.describe());
        // A wait is recorded but served at once, without the delay and without taking a scripted
        // reply. This is how a pause under the blocking driver shows up as a line such as "wait 25
        // ms".
        if (e.isWait())
            return DaliReply::sent();
        if (delay.count() > 0)
            std::this_thread::sleep_for(delay);
        // An exhausted script answers NoAnswer rather than failing.
        if (replies.empty())
            return DaliReply::of(Kind::NoAnswer);
        const DaliReply r = replies.front();
        replies.pop_front();
        return r;
    }
    std::deque<DaliReply> replies;
    QStringList asked;
    std::chrono::milliseconds delay{0};

private:
    std::mutex mutex_;
};

// What the sample procedure ends with.
struct Readout {
    std::optional<int> level;
    std::optional<int> minimum;
    QString failure;
    // Counts every attempt readValue starts across both values, including one ended at once by
    // cancellation.
    int units = 0;
};

// One value: asked again as a whole when the exchange failed (not when the device was silent).
Procedure readValue(int address, int command, std::optional<int>& out, Readout& r)
{
    // Asks one value up to three times: an answer stores it, a failed reply such as GatewayBusy or
    // LinkFailure asks again, and any other reply ends the value with its description in failure.
    // The rows of the first test below trace each path.
    for (int attempt = 0; attempt < 3; ++attempt) {
        ++r.units;
        const DaliReply reply = co_await ask(Exchange::query(address, command));
        if (reply.answered()) {
            out = reply.value();
            co_return;
        }
        // Cancelled and BusFault are checked by kind before failed(), so they end the value
        // whatever failed() says of them. A reply that is not failed, such as NoAnswer or
        // Collision, also ends it, since asking again would hear the same.
        if (reply.kind() == Kind::Cancelled || reply.kind() == Kind::BusFault || !reply.failed()) {
            r.failure = describeReply(reply);
            co_return;
        }
    }
    // Reached only when all three attempts failed.
    r.failure = QStringLiteral("gave up");
}

// A two-value readout with a progress report and a pause between the values.
Procedure sampleReadout(int address, Readout& r)
{
    // Each value reports its progress as done of total, then the pause follows.
    co_await readValue(address, 160, r.level, r);
    co_await report({1, 2, QStringLiteral("level")});
    // False when the pause did not run its course, as when the driver is cancelled during it. The
    // second value and its report are then skipped.
    const bool paused = co_await pauseFor(Milliseconds(25));
    if (!paused)
        co_return;
    co_await readValue(address, 154, r.minimum, r);
    co_await report({2, 2, QStringLiteral("minimum")});
}

// Throws after one exchange has been answered, so a test sees the exception leave run with level
// already set.
Procedure throwing(Readout& r)
{
    co_await readValue(1, 160, r.level, r);
    throw std::runtime_error("broken");
}

DaliReply answer(int b) { return DaliReply::answer(static_cast<std::uint8_t>(b)); }
DaliReply of(Kind k) { return DaliReply::of(k); }

} // namespace

TEST(Procedure, BlockingDriverAsksEachExchangeAndGivesTheRepliesBack)
{
    struct Case {
        const char* name;
        std::deque<DaliReply> replies;
        QStringList asked;
        std::optional<int> level, minimum;
        QString failure;
    };
    // With one reply per value the traffic is the first query, the pause as a wait line, then the
    // second query.
    const QStringList both{"query A5 160", "wait 25 ms", "query A5 154"};
    const std::vector<Case> cases{
        {"answered", {answer(200), answer(3)}, both, 200, 3, {}},
        {"unanswered is not a value", {of(Kind::NoAnswer), answer(3)}, both, std::nullopt, 3, "no answer"},
        {"collision is not a value", {of(Kind::Collision), answer(3)}, both, std::nullopt, 3, "several devices"},
        {"busy asks the unit again", {of(Kind::GatewayBusy), answer(200), answer(3)},
         {"query A5 160", "query A5 160", "wait 25 ms", "query A5 154"}, 200, 3, {}},
        {"link failure asks the unit again, then gives up",
         {of(Kind::LinkFailure), of(Kind::LinkFailure), of(Kind::LinkFailure), answer(3)},
         {"query A5 160", "query A5 160", "query A5 160", "wait 25 ms", "query A5 154"}, std::nullopt, 3,
         "gave up"},
        {"bus fault ends the unit", {of(Kind::BusFault), answer(3)}, both, std::nullopt, 3, "bus fault"},
    };
    // A first value that fails never stops the second, because readValue records the failure and
    // returns normally. So every row has two progress reports, the last at 100 percent. In the
    // link failure row, three LinkFailures use up the attempts, and the fourth reply answers the
    // minimum with 3.
    for (const Case& c : cases) {
        ScriptedBus bus;
        bus.replies = c.replies;
        Readout r;
        std::vector<Progress> progress;
        BlockingDriver driver(bus);
        EXPECT_TRUE(driver.run(sampleReadout(5, r), [&](const Progress& p) { progress.push_back(p); })) << c.name;
        EXPECT_EQ(bus.asked, c.asked) << c.name;
        EXPECT_EQ(r.level, c.level) << c.name;
        EXPECT_EQ(r.minimum, c.minimum) << c.name;
        if (!c.failure.isEmpty())
            EXPECT_TRUE(r.failure.contains(c.failure, Qt::CaseInsensitive)) << c.name << " " << r.failure.toStdString();
        ASSERT_EQ(progress.size(), 2u) << c.name;
        EXPECT_EQ(progress.back().percent(), 100) << c.name;
    }
}

TEST(Procedure, CancelledDriverTouchesNoBusAndTheProcedureEnds)
{
    ScriptedBus bus;
    Readout r;
    BlockingDriver driver(bus);
    // Cancelled before run: run returns false and the first ask resolves without reaching the bus.
    // So units is 1 and level stays empty.
    driver.cancel();
    EXPECT_FALSE(driver.run(sampleReadout(5, r)));
    EXPECT_TRUE(bus.asked.isEmpty());
    EXPECT_FALSE(r.level.has_value());
    EXPECT_EQ(r.units, 1);
}

TEST(Procedure, AnExceptionReachesTheDriverAndTheFrameIsFreed)
{
    ScriptedBus bus;
    bus.replies = {answer(1)};
    Readout r;
    BlockingDriver driver(bus);
    // The exception raised inside the coroutine comes out of run, and the value read before it is
    // kept.
    EXPECT_THROW(driver.run(throwing(r)), std::runtime_error);
    EXPECT_EQ(r.level, 1);
}

TEST(Procedure, AsyncDriverKeepsTheWindowThreadFreeAndReportsOnIt)
{
    ScriptedBus bus;
    bus.replies = {answer(200), answer(3)};
    bus.delay = std::chrono::milliseconds(150); // a slow gateway
    AsyncDriver driver(bus);
    Readout r;
    std::vector<Progress> progress;
    QObject::connect(&driver, &AsyncDriver::progressChanged, [&](const Progress& p) {
        // Progress must be delivered on the application thread even though exchanges run
        // elsewhere.
        EXPECT_EQ(QThread::currentThread(), QCoreApplication::instance()->thread());
        progress.push_back(p);
    });
    QSignalSpy finished(&driver, &AsyncDriver::finished);

    // A 5 ms timer on the window thread measures the longest gap between its ticks.
    QElapsedTimer since;
    qint64 longest = 0;
    QTimer probe;
    probe.setInterval(5);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        longest = std::max(longest, since.restart());
    });
    since.start();
    probe.start();
    ASSERT_TRUE(driver.start(sampleReadout(7, r)));
    // A second start while the first runs is refused; the readout checks below show the first run
    // was left undisturbed.
    EXPECT_FALSE(driver.start(sampleReadout(7, r))) << "one procedure at a time";
    ASSERT_TRUE(finished.wait(5000));
    probe.stop();
    EXPECT_EQ(finished.first().first().toBool(), true);
    EXPECT_EQ(r.level, 200);
    EXPECT_EQ(r.minimum, 3);
    EXPECT_EQ(progress.size(), 2u);
    // Each exchange takes 150 ms, so a longest tick gap under 120 ms shows no tick waited for an
    // exchange.
    EXPECT_LT(longest, 120) << "the window thread waited on the bus";
    EXPECT_FALSE(driver.running());
}

TEST(Procedure, AsyncCancelLetsTheExchangeInFlightEndThenCancelsTheRest)
{
    ScriptedBus bus;
    bus.replies = {answer(200), answer(3)};
    bus.delay = std::chrono::milliseconds(50);
    AsyncDriver driver(bus);
    Readout r;
    QSignalSpy finished(&driver, &AsyncDriver::finished);
    ASSERT_TRUE(driver.start(sampleReadout(7, r)));
    // Cancelled right after start, the first query is already under way. It completes and its 200
    // is kept, later exchanges never reach the bus, and finished carries false.
    driver.cancel();
    ASSERT_TRUE(finished.wait(5000));
    EXPECT_EQ(finished.first().first().toBool(), false);
    EXPECT_EQ(bus.asked, QStringList{"query A5 160"}.replaceInStrings("A5", "A7"));
    EXPECT_EQ(r.level, 200) << "the answer that came is still this device's answer";
    EXPECT_FALSE(r.minimum.has_value());
}

TEST(Procedure, AsyncPauseIsATimerAndCancelEndsItAtOnce)
{
    ScriptedBus bus;
    bus.replies = {answer(200), answer(3)};
    AsyncDriver driver(bus);
    Readout r;
    QSignalSpy finished(&driver, &AsyncDriver::finished);
    // driver is the context object, so the slot runs on its thread. done == 1 arrives after the
    // first report, inside the pause.
    QObject::connect(&driver, &AsyncDriver::progressChanged, &driver, [&](const Progress& p) {
        if (p.done == 1)
            driver.cancel(); // during the 25 ms pause
    });
    ASSERT_TRUE(driver.start(sampleReadout(7, r)));
    ASSERT_TRUE(finished.wait(5000));
    EXPECT_EQ(finished.first().first().toBool(), false);
    EXPECT_EQ(r.level, 200);
    EXPECT_FALSE(r.minimum.has_value());
    // Only the first query reached the bus, because under the async driver the pause is a timer
    // and not a wait exchange.
    EXPECT_EQ(bus.asked.size(), 1) << bus.asked.join(", ").toStdString();
}

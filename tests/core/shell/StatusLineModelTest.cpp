/*
 * Checks the status line and transmission indicator models under ManualClock. Timeouts are crossed
 * by advancing the clock and calling poll(), which returns true only on the call that clears. A
 * message clears two seconds after it was shown, and an error colour keeps it until the next
 * message. A call from another thread takes effect only once the window thread processes events.
 */
#include "core/shell/StatusLineModel.h"

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

#include <thread>

using namespace brisa;
using namespace std::chrono_literals;

TEST(StatusLineModel, EveryMessageStaysTwoSecondsAndAFailureUntilTheNext)
{
    ManualClock clock;
    StatusLineModel line(clock);
    line.showStatus("first");
    clock.advance(1500ms);
    line.showStatus("second");
    EXPECT_EQ(line.text(), "second");
    clock.advance(1999ms);
    EXPECT_FALSE(line.poll()); // 3.5 s after the first, but "second" has had only 2 s less 1 ms
    EXPECT_EQ(line.text(), "second");
    clock.advance(1ms);
    EXPECT_TRUE(line.poll());
    EXPECT_EQ(line.text(), "");
    // Clearing also stops the timer, so nothing is pending until the next message.
    EXPECT_FALSE(line.timerRunning());

    // A failure stays, also when a message with a running timer came before it.
    line.showStatus("reading");
    clock.advance(1s);
    // colours::Error stops the timer that "reading" started, so the failure has no deadline.
    line.showStatus("failed", colours::Error);
    EXPECT_EQ(line.colour(), colours::Error);
    EXPECT_FALSE(line.timerRunning());
    clock.advance(60s);
    EXPECT_FALSE(line.poll());
    EXPECT_EQ(line.text(), "failed");
    // The next message replaces it and clears as usual.
    line.showStatus("next");
    // A later message shown without a colour resets the colour to 0.
    EXPECT_EQ(line.colour(), 0u);
    clock.advance(2s);
    EXPECT_TRUE(line.poll());
    EXPECT_EQ(line.text(), "");
}

TEST(StatusLineModel, ClickRepeatsLastMessageInDefaultColourAndClearsAgain)
{
    ManualClock clock;
    StatusLineModel line(clock);
    line.showStatus("Шлюз отключен", colours::Error);
    clock.advance(2000ms);
    ASSERT_FALSE(line.poll()); // a failure stays until the next message
    ASSERT_EQ(line.text(), "Шлюз отключен");

    clock.advance(10s);
    // Repeating the message, even long after the failure, restarts the two-second timer in colour
    // 0, so this time it clears; lastEvent() still holds the text afterwards.
    line.repeatLast();
    EXPECT_EQ(line.text(), "Шлюз отключен");
    EXPECT_EQ(line.colour(), 0u);
    clock.advance(1999ms);
    EXPECT_FALSE(line.poll());
    clock.advance(1ms);
    EXPECT_TRUE(line.poll());
    EXPECT_EQ(line.text(), "");
    EXPECT_EQ(line.lastEvent(), "Шлюз отключен");
}

TEST(StatusLineModel, MessageWithoutAutoClearStaysAndEmitsChange)
{
    ManualClock clock;
    StatusLineModel line(clock);
    int changes = 0;
    QObject::connect(&line, &StatusLineModel::changed, [&] { ++changes; });
    // With a third argument of false the message is never auto-cleared, and the one show triggers
    // exactly one changed signal.
    line.showStatus("kept", 0, false);
    clock.advance(1h);
    EXPECT_FALSE(line.poll());
    EXPECT_EQ(line.text(), "kept");
    EXPECT_EQ(changes, 1);
}

TEST(TransmissionIndicatorModel, FlashLastsHundredMillisecondsAndIsNotExtended)
{
    ManualClock clock;
    TransmissionIndicatorModel ind(clock);
    ind.flashTransmission();
    EXPECT_TRUE(ind.lit());
    clock.advance(60ms);
    ind.flashTransmission(); // while lit: no extension
    clock.advance(39ms);
    EXPECT_FALSE(ind.poll());
    clock.advance(1ms);
    EXPECT_TRUE(ind.poll());
    EXPECT_FALSE(ind.lit());
    // A flash after the light has gone out starts a fresh 100 ms from now.
    ind.flashTransmission();
    EXPECT_EQ(ind.offDeadline(), clock.now() + 100ms);
}

TEST(StatusLineModel, AMessageFromAWorkerThreadIsShownOnTheWindowThread)
{
    ManualClock clock;
    StatusLineModel line(clock);
    TransmissionIndicatorModel indicator(clock);
    QThread* changedOn = nullptr;
    QObject::connect(&line, &StatusLineModel::changed, [&] { changedOn = QThread::currentThread(); });
    std::thread worker([&] {
        line.showStatus(QStringLiteral("Соединение TCP восстановлено"), 7);
        indicator.flashTransmission();
    });
    worker.join();
    EXPECT_TRUE(line.text().isEmpty()) << "nothing changes on the worker thread";
    // processEvents delivers the queued update here, so the text, colour and changed signal all
    // arrive on this thread. The flash arrives the same way, and poll() stays false because the
    // clock has not moved.
    QCoreApplication::processEvents();
    EXPECT_EQ(line.text(), QStringLiteral("Соединение TCP восстановлено"));
    EXPECT_EQ(line.colour(), 7u);
    EXPECT_EQ(changedOn, QThread::currentThread());
    EXPECT_FALSE(indicator.poll()); // lit now, on this thread
}

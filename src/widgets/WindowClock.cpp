/*
 * Gives steady-clock milliseconds and a sleep. On the application's thread, the sleep first
 * delivers posted layout and update requests, then sleeps until a deadline fixed on entry.
 */
#include "widgets/WindowClock.h"

#include <QCoreApplication>
#include <QEvent>
#include <QThread>

#include <chrono>
#include <thread>

namespace brisa {

Milliseconds WindowClock::now() const
{
    return std::chrono::duration_cast<Milliseconds>(std::chrono::steady_clock::now().time_since_epoch());
}

void WindowClock::sleep(Milliseconds duration)
{
    if (duration.count() <= 0)
        return;
    // The end is taken before the repaint, so painting time counts toward the wait: a 20 ms wait
    // with 8 ms of painting then sleeps about 12 ms.
    const auto end = std::chrono::steady_clock::now() + duration;
    const QCoreApplication* app = QCoreApplication::instance();
    if (duration >= MinimumForRepaint && app && QThread::currentThread() == app->thread()) {
        // Layouts first, so that the repaint draws the widgets where they now belong.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
    }
    std::this_thread::sleep_until(end);
}

} // namespace brisa

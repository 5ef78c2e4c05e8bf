/*
 * SystemClock reads steady_clock in whole milliseconds and blocks the thread for pauses.
 */
#include "core/platform/Clock.h"

#include <thread>

namespace brisa {

Milliseconds SystemClock::now() const
{
    return std::chrono::duration_cast<Milliseconds>(std::chrono::steady_clock::now().time_since_epoch());
}

void SystemClock::sleep(Milliseconds duration)
{
    // Zero or negative pauses return at once.
    if (duration.count() > 0)
        std::this_thread::sleep_for(duration);
}

} // namespace brisa

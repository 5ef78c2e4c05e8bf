#pragma once

#include "core/platform/Clock.h"

namespace brisa {

// The system clock of a program with windows. A wait on the window thread (the link's fixed
// pauses around the DALI mailbox, the pauses between attempts) first brings the windows up to
// date (pending layouts and repaints only: no timer, no user input and no queued call runs, so
// the operation that waits is never re-entered) and then sleeps for what is left of the wait.
// A long DALI sequence therefore repaints its progress and the lists it fills in time it spends
// waiting anyway, instead of between its steps. Waits on other threads just sleep.
class WindowClock final : public Clock {
public:
    Milliseconds now() const override;
    void sleep(Milliseconds duration) override;

    // Waits shorter than this only sleep: a repaint could outlast them.
    static constexpr Milliseconds MinimumForRepaint{5};
};

} // namespace brisa

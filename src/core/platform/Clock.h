#pragma once

#include <chrono>
#include <cstdint>
#include <vector>

namespace brisa {

using Milliseconds = std::chrono::milliseconds;

// Time source and blocking waits. The link's fixed pauses (20 ms between attempts, 25 ms around
// the DALI mailbox, 200/500 ms while switching modes...) go through here so that tests run them
// instantly and can still check that they happened.
class Clock {
public:
    virtual ~Clock() = default;
    // Monotonic time since an arbitrary origin.
    virtual Milliseconds now() const = 0;
    // Blocks the calling thread for the given time (a fixed pause of the protocol).
    virtual void sleep(Milliseconds duration) = 0;
};

// The real clock: steady_clock and a thread sleep.
class SystemClock final : public Clock {
public:
    Milliseconds now() const override;
    void sleep(Milliseconds duration) override;
};

// A clock for tests: time moves only when someone sleeps or advances it; every sleep is recorded.
class ManualClock final : public Clock {
public:
    Milliseconds now() const override { return now_; }
    void sleep(Milliseconds duration) override
    {
        sleeps_.push_back(duration);
        now_ += duration;
    }
    void advance(Milliseconds duration) { now_ += duration; }
    const std::vector<Milliseconds>& sleeps() const { return sleeps_; }
    void clearSleeps() { sleeps_.clear(); }

private:
    Milliseconds now_{0};
    std::vector<Milliseconds> sleeps_;
};

} // namespace brisa

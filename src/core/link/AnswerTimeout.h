#pragma once

#include "core/platform/Clock.h"

#include <chrono>
#include <cstdint>
#include <optional>

namespace brisa {

using Microseconds = std::chrono::microseconds;

// The smoothed round trip of a link and its mean deviation, kept as TCP's retransmission timer
// keeps them: the first sample R gives srtt = R and rttvar = R/2; each later one
// rttvar = 3/4 rttvar + 1/4 |srtt - R| and then srtt = 7/8 srtt + 1/8 R. Only round trips that
// can belong to nothing but their own request are fed in.
class RoundTripEstimator {
public:
    void addSample(Microseconds roundTrip);
    void reset() { *this = {}; }
    bool hasSample() const { return samples_ > 0; }
    Microseconds smoothed() const { return Microseconds(srtt_); }
    Microseconds variation() const { return Microseconds(rttvar_); }
    // srtt + 4 rttvar, or nullopt before the first sample.
    std::optional<Microseconds> estimate() const;

private:
    std::int64_t srtt_ = 0;
    std::int64_t rttvar_ = 0;
    std::int64_t samples_ = 0;
};

// How long one attempt of an operation waits for its answer. Without an estimate the ceiling
// (the user's timeout). Otherwise the estimate, kept between floor and ceiling and doubled for
// every earlier attempt of the operation that went unanswered; the last attempt always waits the
// ceiling, so that an answer the fixed timeout would have taken is never given up by all of them.
// Whole milliseconds, rounded up.
Milliseconds attemptTimeout(std::optional<Microseconds> estimate, Milliseconds floor, Milliseconds ceiling, int attempt,
                            int attempts);

// The time a serial frame of `bytes` bytes takes on the line at `baudRate` (11 bits a character:
// start, 8 data, parity or a second stop bit, stop), rounded up.
Microseconds serialFrameTime(int bytes, int baudRate);

} // namespace brisa

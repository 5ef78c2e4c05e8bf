/*
 * Implements the round trip estimator, the per-attempt answer timeout built on its estimate, and
 * the time a serial frame takes on the line.
 */
#include "core/link/AnswerTimeout.h"

#include <algorithm>

namespace brisa {

void RoundTripEstimator::addSample(Microseconds roundTrip)
{
    // Negative round trips count as 0. Example: a first sample of 8000 us gives srtt 8000 and
    // rttvar 4000. A second sample of 16000 gives rttvar (12000+8000)/4 = 5000, computed from the
    // old srtt, and then srtt 9000.
    const std::int64_t r = std::max<std::int64_t>(0, roundTrip.count());
    if (samples_ == 0) {
        srtt_ = r;
        rttvar_ = r / 2;
    } else {
        const std::int64_t deviation = srtt_ > r ? srtt_ - r : r - srtt_;
        rttvar_ = (3 * rttvar_ + deviation) / 4;
        srtt_ = (7 * srtt_ + r) / 8;
    }
    ++samples_;
}

std::optional<Microseconds> RoundTripEstimator::estimate() const
{
    if (samples_ == 0)
        return std::nullopt;
    return Microseconds(srtt_ + 4 * rttvar_);
}

Milliseconds attemptTimeout(std::optional<Microseconds> estimate, Milliseconds floor, Milliseconds ceiling, int attempt,
                            int attempts)
{
    if (!estimate || attempt >= attempts - 1 || floor >= ceiling)
        return ceiling;
    const std::int64_t ceilingUs = std::chrono::duration_cast<Microseconds>(ceiling).count();
    // Example: estimate 30 ms, floor 20 ms, ceiling 200 ms, attempt 2 of 4 doubles 30 to 60 to 120
    // ms, which is below the ceiling, so 120.
    std::int64_t wait = std::max(estimate->count(), std::chrono::duration_cast<Microseconds>(floor).count());
    for (int i = 0; i < attempt && wait < ceilingUs; ++i)
        wait *= 2;
    wait = std::min(wait, ceilingUs);
    return Milliseconds((wait + 999) / 1000);
}

Microseconds serialFrameTime(int bytes, int baudRate)
{
    if (baudRate <= 0)
        return Microseconds(0);
    const std::int64_t bits = 11LL * std::max(0, bytes);
    // Example: 8 bytes at 9600 baud are 88 bits, or 9166.7 us, rounded up to 9167.
    return Microseconds((bits * 1000000 + baudRate - 1) / baudRate);
}

} // namespace brisa

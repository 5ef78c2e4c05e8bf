#pragma once

#include <chrono>
#include <cstdint>

namespace brisa::sim {

using Microseconds = std::chrono::microseconds;

// How long frames take on the simulated line. Instant: no time at all (tests, benchmarks).
// Real: 1200 bit/s frames of IEC 62386-101 (one bit = 2 half-bits Te of 416.7 us) with their
// settling times, divided by the speed factor (2 = twice as fast as a real line).
struct BusTiming {
    enum class Mode : std::uint8_t { Instant, Real };
    Mode mode = Mode::Instant;
    double speed = 1.0;

    bool instant() const { return mode == Mode::Instant; }

    // Forward frame: start bit, 16 data bits, 2 stop bits = 38 Te.
    Microseconds forwardFrame() const { return scaled(15833); }
    // From the end of a forward frame to the start of the backward frame.
    Microseconds answerDelay() const { return scaled(7000); }
    // Backward frame: start bit, 8 data bits, 2 stop bits = 22 Te.
    Microseconds backwardFrame() const { return scaled(9167); }
    // How long the gateway listens for a backward frame after a forward frame before it gives up.
    Microseconds answerWindow() const { return scaled(12400); }
    // Quiet time before the next forward frame.
    Microseconds settling() const { return scaled(5500); }

    // Whole bus time of one frame, with or without an answer.
    Microseconds transaction(bool answered) const
    {
        return answered ? forwardFrame() + answerDelay() + backwardFrame() + settling()
                        : forwardFrame() + answerWindow() + settling();
    }

private:
    Microseconds scaled(std::int64_t us) const
    {
        if (instant())
            return Microseconds{0};
        const double s = speed > 0 ? speed : 1.0;
        return Microseconds{static_cast<std::int64_t>(static_cast<double>(us) / s)};
    }
};

} // namespace brisa::sim

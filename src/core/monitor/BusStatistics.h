#pragma once

#include "core/monitor/BusEvent.h"

#include <array>
#include <utility>
#include <vector>

namespace brisa::monitor {

// Live figures of the bus for the statistics panel: per second over the last minutes, frames,
// answers, queries without an answer and collisions; and forward frames per target since the
// last reset (the busiest addresses).
class BusStatistics {
public:
    static constexpr int KeptSeconds = 600;

    struct Second {
        qint64 second = 0;   // wall seconds
        int frames = 0;
        int answers = 0;
        int noAnswers = 0;
        int collisions = 0;
    };

    void add(const BusEvent& event);
    void reset();

    // The `count` seconds ending with `nowSecond`, oldest first (empty seconds as zeros).
    std::vector<Second> lastSeconds(qint64 nowSecond, int count) const;
    // Sums over the `count` seconds ending with `nowSecond`.
    Second total(qint64 nowSecond, int count) const;
    // The `count` targets with the most forward frames, most first.
    std::vector<std::pair<int, qint64>> busiest(int count) const;

private:
    Second& bucket(qint64 second);

    std::array<Second, KeptSeconds> seconds_{};
    std::array<qint64, target::Broadcast + 1> perTarget_{};
};

} // namespace brisa::monitor

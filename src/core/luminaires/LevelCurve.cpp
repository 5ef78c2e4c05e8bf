/*
 * Builds the IEC 62386-102 level table once and converts between levels and light output through
 * it; both conversions read only the table.
 */
#include "core/luminaires/LevelCurve.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace brisa::luminaires {

const std::array<std::int32_t, LevelCurve::MaxLevel + 1>& LevelCurve::table()
{
    // Filled on the first call only; a function-local static is initialised once even with
    // concurrent callers.
    static const std::array<std::int32_t, MaxLevel + 1> entries = [] {
        std::array<std::int32_t, MaxLevel + 1> t{};
        t[0] = 0;
        for (int n = 1; n <= MaxLevel; ++n) {
            const double percent = std::pow(10.0, (n - 1) / (253.0 / 3.0) - 1.0);
            // Example: level 1 gives 10^-1 = 0.1 %, stored as 1; level 254 gives 10^2 = 100 %,
            // stored as 1000.
            t[static_cast<std::size_t>(n)] = static_cast<std::int32_t>(std::lround(percent * 10.0));
        }
        return t;
    }();
    return entries;
}

std::int32_t LevelCurve::tenthsOfPercent(int level)
{
    return table()[static_cast<std::size_t>(std::clamp(level, 0, MaxLevel))];
}

int LevelCurve::percent(int level) { return std::min(100, static_cast<int>(tenthsOfPercent(level) / 10)); }

int LevelCurve::levelForPercent(int percent)
{
    const std::int32_t wanted = std::clamp(percent, 0, 100) * 10;
    int best = MaxLevel;
    std::int32_t bestDistance = std::abs(tenthsOfPercent(MaxLevel) - wanted);
    // Level 0 is never a candidate; because the scan runs down from 254 and needs a strictly
    // smaller distance, the higher level keeps ties.
    for (int n = MaxLevel - 1; n >= 1; --n) {
        const std::int32_t distance = std::abs(tenthsOfPercent(n) - wanted);
        if (distance < bestDistance) {
            best = n;
            bestDistance = distance;
        }
    }
    return best;
}

} // namespace brisa::luminaires

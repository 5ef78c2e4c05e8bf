#pragma once

#include <array>
#include <cstdint>

namespace brisa::luminaires {

// The logarithmic dimming curve of IEC 62386-102: arc power level 1..254 gives
// X(n) = 10^((n - 1) / (253 / 3) - 1) percent of full light; level 0 is off. One table and two
// conversions, shared by the calculator, the LED test panel and the command line.
class LevelCurve {
public:
    static constexpr int MaxLevel = 254;

    // Light output of a level in tenths of a percent (entry 0 is 0, 1 is 1, 85 is 10, 254 is 1000);
    // levels outside 0..254 are taken as the nearest end.
    static std::int32_t tenthsOfPercent(int level);
    // Whole percent of a level: the table entry divided by 10, at most 100.
    static int percent(int level);
    // The level 1..254 whose light is closest to `percent` (0..100, clamped); among equally close
    // levels the highest wins, so 0 % gives 15 (the highest level with entry 1).
    static int levelForPercent(int percent);

    static const std::array<std::int32_t, MaxLevel + 1>& table();
};

} // namespace brisa::luminaires

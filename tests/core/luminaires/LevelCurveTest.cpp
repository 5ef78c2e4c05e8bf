/*
 * Checks the level-to-percent table and the two conversions built on it. percent rounds a level's
 * tenths of a percent to a whole percent, and levelForPercent maps that percent back to a level,
 * so a round trip can move a level to another level that shows the same percent.
 */
#include "core/luminaires/LevelCurve.h"

#include <gtest/gtest.h>

using brisa::luminaires::LevelCurve;

TEST(LevelCurve, TableFollowsTheLogarithmicCurve)
{
    EXPECT_EQ(LevelCurve::tenthsOfPercent(0), 0);
    EXPECT_EQ(LevelCurve::tenthsOfPercent(1), 1);
    EXPECT_EQ(LevelCurve::tenthsOfPercent(85), 10);
    EXPECT_EQ(LevelCurve::tenthsOfPercent(254), 1000);
}

TEST(LevelCurve, LevelToPercent)
{
    const std::pair<int, int> cases[] = {{254, 100}, {229, 50}, {170, 10}, {127, 3}, {144, 5}, {15, 0}, {0, 0}};
    for (const auto& [level, percent] : cases)
        EXPECT_EQ(LevelCurve::percent(level), percent) << "level " << level;
}

TEST(LevelCurve, PercentToLevelTakesTheHighestOfEquallyCloseLevels)
{
    const std::pair<int, int> cases[] = {{100, 254}, {50, 229}, {10, 170}, {1, 87}, {0, 15}, {5, 144}};
    for (const auto& [percent, level] : cases)
        EXPECT_EQ(LevelCurve::levelForPercent(percent), level) << percent << " %";
}

TEST(LevelCurve, CalculatorSlidersSettle)
{
    // A level chosen on the level slider settles on the level its whole percentage converts to.
    const std::pair<int, int> cases[] = {{150, 144}, {50, 15}, {100, 87}, {254, 254}};
    // For example, level 150 reads as 5 %, and 5 % converts back to 144, so the slider settles on
    // 144; level 254 comes back unchanged.
    for (const auto& [chosen, settled] : cases)
        EXPECT_EQ(LevelCurve::levelForPercent(LevelCurve::percent(chosen)), settled) << chosen;
}

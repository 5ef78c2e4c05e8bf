/*
 * Tests the round-trip estimator that smooths measured answer times, the per-attempt timeout
 * derived from its estimate, and the time a serial frame spends on the wire. The estimator keeps a
 * smoothed value and a variation that each sample updates. Its estimate is srtt plus four
 * variations, and attemptTimeout turns it into a wait using a floor, a ceiling and the attempt
 * number.
 */
#include "core/link/AnswerTimeout.h"

#include <gtest/gtest.h>

#include <vector>

using namespace brisa;

namespace {
using us = Microseconds;
using ms = Milliseconds;
} // namespace

TEST(RoundTripEstimator, SequencesOfRoundTrips)
{
    struct Case {
        const char* name;
        std::vector<int> samples; // microseconds
        int srtt;
        int rttvar;
        int estimate; // srtt + 4 rttvar
    };
    // The first sample sets srtt to itself and the variation to half (1000 gives 500, estimate
    // 3000). After that the variation becomes 3/4 old plus 1/4 of the deviation, and srtt becomes
    // 7/8 old plus 1/8 sample. So 9000 after 1000 gives 375+2000=2375 and 875+1125=2000.
    const Case cases[] = {
        {"first sample", {1000}, 1000, 500, 3000},
        {"steady", {1000, 1000}, 1000, 375, 2500},
        {"loopback settles", {100, 100, 100, 100}, 100, 20, 180},
        {"a jump widens the variation", {1000, 9000}, 2000, 2375, 11500},
        {"a jump back", {1000, 9000, 1000}, 1875, 2031, 9999},
        {"zero round trips", {0, 0}, 0, 0, 0},
        {"a negative sample counts as 0", {-50}, 0, 0, 0},
    };
    for (const Case& c : cases) {
        RoundTripEstimator e;
        for (int s : c.samples)
            e.addSample(us(s));
        EXPECT_EQ(e.smoothed(), us(c.srtt)) << c.name;
        EXPECT_EQ(e.variation(), us(c.rttvar)) << c.name;
        ASSERT_TRUE(e.estimate().has_value()) << c.name;
        EXPECT_EQ(*e.estimate(), us(c.estimate)) << c.name;
    }
    RoundTripEstimator e;
    EXPECT_FALSE(e.estimate().has_value());
    e.addSample(us(700));
    e.reset();
    EXPECT_FALSE(e.hasSample());
    EXPECT_FALSE(e.estimate().has_value());
}

TEST(RoundTripEstimator, TimeoutOfEachAttempt)
{
    struct Case {
        const char* name;
        std::optional<us> estimate;
        int floor, ceiling, attempt, attempts;
        int timeout;
    };
    // The estimate is raised to the floor, doubled for each earlier unanswered attempt, then
    // rounded up to whole ms and capped at the ceiling. So 11500 us doubled is 23 ms rather than
    // 2*12, and 180 us becomes 5, 10, then 40 on attempt 3. The last attempt, and so a single one,
    // always waits the ceiling.
    const Case cases[] = {
        {"nothing measured yet: the ceiling", std::nullopt, 5, 500, 0, 3, 500},
        {"below the floor", us(180), 5, 500, 0, 3, 5},
        {"doubled after an unanswered attempt", us(180), 5, 500, 1, 3, 10},
        {"the last attempt waits the ceiling", us(180), 5, 500, 2, 3, 500},
        {"a single attempt waits the ceiling", us(180), 5, 500, 0, 1, 500},
        {"rounded up to whole ms", us(11500), 5, 500, 0, 3, 12},
        {"doubled from the estimate", us(11500), 5, 500, 1, 3, 23},
        {"doubling stops at the ceiling", us(300000), 5, 500, 1, 3, 500},
        {"never above the ceiling", us(900000), 5, 500, 0, 3, 500},
        {"fourth of ten attempts", us(180), 5, 500, 3, 10, 40},
        {"floor at the ceiling", us(180), 10, 10, 0, 3, 10},
    };
    for (const Case& c : cases)
        EXPECT_EQ(attemptTimeout(c.estimate, ms(c.floor), ms(c.ceiling), c.attempt, c.attempts), ms(c.timeout)) << c.name;
}

TEST(RoundTripEstimator, SerialFrameTime)
{
    // At 11 bit times a byte, 15 bytes at 19200 baud take 165/19200 s, which is 8593.75 us and
    // gives 8594; a zero baud rate yields 0 instead of dividing by zero.
    EXPECT_EQ(serialFrameTime(15, 19200), us(8594));     // read: 8 + 7 bytes of 11 bits
    EXPECT_EQ(serialFrameTime(141, 9600), us(161563));   // block read
    EXPECT_EQ(serialFrameTime(16, 115200), us(1528));
    EXPECT_EQ(serialFrameTime(16, 0), us(0));
}

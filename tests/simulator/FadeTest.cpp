// Arc power fades of the simulated control gear on the line's own time base (manual clock).
#include "simulator/InMemoryGatewayAccess.h"

#include <gtest/gtest.h>

using namespace brisa;
using namespace brisa::sim;
using namespace std::chrono_literals;

namespace {

constexpr std::uint16_t dapc(int level) { return static_cast<std::uint16_t>(level); } // A0
constexpr std::uint16_t cmd(int command) { return static_cast<std::uint16_t>(0x0100 | command); } // A0
constexpr std::uint16_t off = cmd(0);
constexpr std::uint16_t up = cmd(1);
constexpr std::uint16_t goToScene0 = cmd(16);
constexpr std::uint16_t queryStatus = cmd(144);
constexpr std::uint16_t queryActualLevel = cmd(160);
constexpr int lampOn = 0x04;
constexpr int fadeRunning = 0x10;

// One control gear at A0 on a line with the given timing.
struct Line {
    Line(ControlGearSettings gear, BusTiming timing) : gw(Gateway::gatewayRegisters(), timing, &clock)
    {
        gear.shortAddress = 0;
        gw.line().addDevice(std::make_unique<ControlGear>(gear));
    }
    // Writes a frame and lets the line finish it (40 ms of bus time).
    void send(std::uint16_t frame)
    {
        gw.writeRegister(reg::DaliFrame, frame);
        clock.advance(40ms);
        gw.advance();
    }
    std::optional<int> ask(std::uint16_t frame)
    {
        send(frame);
        if (gw.readRegister(reg::DaliState) != dali_state::Answer)
            return std::nullopt;
        return gw.readRegister(reg::DaliAnswer);
    }
    // Moves the clock so that the next frame starts at `t` after the first one.
    void at(Milliseconds t) { clock.advance(t - clock.now()); }

    ManualClock clock;
    Gateway gw;
};

ControlGearSettings gearAt(int level, int fadeTime, int fadeRate = 7)
{
    ControlGearSettings s;
    s.actualLevel = level;
    s.fadeTime = fadeTime;
    s.fadeRate = fadeRate;
    s.scenes[0] = 254;
    return s;
}

BusTiming real(double speed = 1.0) { return BusTiming{BusTiming::Mode::Real, speed}; }

} // namespace

TEST(Fade, DirectArcPowerFadesOverTheFadeTimeScaledBySpeed)
{
    // Fade time 4 is 2.0 s: from 54 to 254 the level is half-way (154) after half the fade.
    for (const double speed : {1.0, 4.0}) {
        const auto half = Milliseconds{static_cast<int>(1000 / speed)};
        Line line(gearAt(54, 4), real(speed));
        line.send(dapc(254));
        line.at(half);
        EXPECT_EQ(line.ask(queryActualLevel), 154) << speed;
        EXPECT_EQ(line.ask(queryStatus), lampOn | fadeRunning) << speed;
        line.at(2 * half);
        EXPECT_EQ(line.ask(queryActualLevel), 254) << speed;
        EXPECT_EQ(line.ask(queryStatus), lampOn) << speed;
    }
}

TEST(Fade, CompletesAtOnceWithoutFadeTimeOrWithInstantTiming)
{
    struct Case {
        const char* what;
        int fadeTime;
        BusTiming timing;
        std::uint16_t frame;
    };
    const Case cases[] = {
        {"fade time 0, real timing", 0, real(), dapc(254)},
        {"instant timing", 4, BusTiming{}, dapc(254)},
        {"scene, instant timing", 4, BusTiming{}, goToScene0},
    };
    for (const auto& c : cases) {
        Line line(gearAt(54, c.fadeTime), c.timing);
        line.send(c.frame);
        EXPECT_EQ(line.ask(queryActualLevel), 254) << c.what;
        EXPECT_EQ(line.ask(queryStatus), lampOn) << c.what;
    }
}

TEST(Fade, SceneFadesFromOffStartingAtTheMinLevel)
{
    Line line(gearAt(0, 4), real()); // min level 1: half-way from 1 to 254 is 127
    line.send(goToScene0);
    line.at(1000ms);
    EXPECT_EQ(line.ask(queryActualLevel), 127);
    line.at(2000ms);
    EXPECT_EQ(line.ask(queryActualLevel), 254);
}

TEST(Fade, UpRunsForTwoHundredMillisecondsAtTheFadeRate)
{
    // Fade rate 7 is 44.7 steps/s: 8 whole steps in 200 ms.
    Line line(gearAt(100, 0, 7), real());
    line.send(up);
    line.at(100ms);
    EXPECT_EQ(line.ask(queryActualLevel), 104);
    EXPECT_EQ(line.ask(queryStatus), lampOn | fadeRunning);
    line.at(200ms);
    EXPECT_EQ(line.ask(queryActualLevel), 108);
    EXPECT_EQ(line.ask(queryStatus), lampOn);
}

TEST(Fade, NewCommandReplacesTheRunningFadeMaskStopsItOffIsImmediate)
{
    Line line(gearAt(54, 4), real());
    line.send(dapc(254));
    line.at(1000ms);
    line.send(dapc(54)); // from 154, reached so far, back down to 54 over 2 s
    line.at(2000ms);
    line.send(dapc(255)); // MASK: stays at 104
    line.at(2500ms);
    EXPECT_EQ(line.ask(queryActualLevel), 104);
    EXPECT_EQ(line.ask(queryStatus), lampOn);
    line.send(dapc(254));
    line.send(off);
    EXPECT_EQ(line.ask(queryActualLevel), 0);
    EXPECT_EQ(line.ask(queryStatus), 0);
}

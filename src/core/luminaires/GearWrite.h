#pragma once

#include "core/luminaires/GearSettings.h"
#include "core/luminaires/StepSequence.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace brisa {
class Clock;
class DaliChannel;
} // namespace brisa

namespace brisa::luminaires {

// The store sequence of one luminaire as 38 steps on the main channel: SET FADE TIME, SET FADE
// RATE, SET MAX, SET MIN, SET SYSTEM FAILURE and SET POWER ON LEVEL (each DTR0 then the command
// twice), ADD TO GROUP or REMOVE FROM GROUP for groups 0..15 (the command twice), SET SCENE for
// scenes 0..15 (DTR0 then the command twice; 255 takes the luminaire out of the scene). In
// editor mode the offline store takes every step. The progress advances by 3 per step and is
// 100 when complete. A connection that closes mid-way cancels the rest.
class GearStore {
public:
    GearStore(DaliChannel& channel, int address, const GearSettings& settings);
    GearStore(const GearStore&) = delete;
    GearStore& operator=(const GearStore&) = delete;

    StepSequence& steps() { return steps_; }
    int progress() const;

    static constexpr int StepCount = 38;

private:
    procedure::ChannelRunner runner_;
    StepSequence steps_;
};

// The same settings into every listed luminaire ("Установить текущие настройки всем"): per
// luminaire the six basic values, the sixteen groups (ADD/REMOVE as DTR0 = 0 and the command
// twice) and the sixteen scenes, then a 50 ms pause; 50 ms more at the end. The bar advances by
// 100 / count per luminaire (integer division) and is 100 when complete.
class GearStoreAll {
public:
    GearStoreAll(DaliChannel& channel, Clock& clock, std::vector<int> addresses, const GearSettings& settings);
    GearStoreAll(const GearStoreAll&) = delete;
    GearStoreAll& operator=(const GearStoreAll&) = delete;

    StepSequence& steps() { return steps_; }
    int progress() const { return steps_.complete() ? 100 : std::min(progress_, 100); }
    // Per-luminaire advance of the bar.
    int stepSize() const { return step_; }

private:
    procedure::Procedure finalPause();

    procedure::ChannelRunner runner_;
    StepSequence steps_;
    int progress_ = 0;
    int step_ = 0;
};

// Device-type settings written at once on the click.
enum class DeviceSetting {
    LedCurveLogarithmic, LedCurveLinear,
    DcCurveLogarithmic, DcCurveLinear, DcRange0To10, DcRange1To10,
    DimmerCurveLogarithmic, DimmerCurveLinear,
};
// The frames of a device-type setting to a short address, in order (DTR0 where the curve needs
// it, ENABLE DEVICE TYPE once, then the command twice).
std::vector<std::uint16_t> deviceSettingFrames(int address, DeviceSetting setting);
// The curve setting of a device type (4, 5, 6), or nullopt for other types.
std::optional<DeviceSetting> curveSetting(int deviceType, bool linear);

// Writes frames in order, each only after the one before was taken; true when all went out.
bool sendFrames(DaliChannel& channel, const std::vector<std::uint16_t>& frames);
// The same as a procedure: one group exchange; `reply` is Sent when every frame went out.
procedure::Procedure sendFrameGroup(std::vector<std::uint16_t> frames, DaliReply& reply);

// Locate: broadcast RECALL MIN LEVEL, then RECALL MAX LEVEL to the luminaire.
std::vector<std::uint16_t> locateFrames(int address);

// The LED test panel's one-frame commands.
enum class TestCommand { Off, On, Up, Down, StepUp, StepDown, Max, Min };
std::uint16_t testFrame(int address, TestCommand command);
std::uint16_t sceneFrame(int address, int scene);
std::uint16_t levelFrame(int address, int level);
std::optional<TestCommand> parseTestCommand(const QString& text);

} // namespace brisa::luminaires

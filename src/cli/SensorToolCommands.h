#pragma once

#include "cli/CommandTable.h"

#include <optional>

namespace brisa {
class Clock;
class DaliChannel;
} // namespace brisa

// "sensor diagnose", "sensor calibrate" and "sensor watch": the diagnostics, lux calibration and
// live readings of a Quadris over an open DALI channel. `retries` is the link's retry count.
namespace brisa::cli {

// Device, subtype, firmware, parameters and error codes; exit 1 when a check fails or the device
// is not a Quadris channel.
int runSensorDiagnose(DaliChannel& channel, int retries, int address, bool json, Output& io);
// The two-step lux calibration of the light channel of the sensor at `address` (either channel);
// exit 0 only when the sensor reports itself calibrated.
int runSensorCalibrate(DaliChannel& channel, Clock& clock, int address, int maxLux, int minLux, Output& io);
// One line per sample: a motion channel every 100 ms ("level 61 noise 40 threshold 20 motion"),
// a light channel every 350 ms ("illuminance 1000 лк"). Runs `count` samples, or until stopped.
// Exit 1 when a sample went unanswered.
int runSensorWatch(DaliChannel& channel, Clock& clock, int address, std::optional<int> count, Output& io);

} // namespace brisa::cli

#include "core/sensors/SensorTuning.h"

#include "core/dali/DaliChannel.h"
#include "core/dali/DaliFrames.h"
#include "core/platform/Clock.h"
#include "core/sensors/QuadrisCodes.h"

#include <algorithm>

namespace brisa::sensors {

MotionTuning::MotionTuning(DaliChannel& quadrisChannel, int motionAddress)
    : channel_(quadrisChannel), address_(motionAddress)
{
}

void MotionTuning::open(int threshold)
{
    channel_.SetBusy();
    samples_.fill(std::nullopt);
    threshold_ = threshold;
    noise_ = answer(channel_.QueryWithRetry(address_, quadris_cmd::QueryNoise));
}

void MotionTuning::close() { channel_.ClearBusy(); }

std::optional<int> MotionTuning::sample()
{
    auto value = channel_.QueryOnce(address_, dali::cmd::QueryActualLevel).value();
    if (!value)
        value = channel_.QueryOnce(address_, dali::cmd::QueryActualLevel).value();
    // An unanswered sample is a gap in the trace, never a sample of 0; the caller is told.
    push(value);
    return value;
}

void MotionTuning::push(std::optional<int> sample)
{
    std::rotate(samples_.rbegin(), samples_.rbegin() + 1, samples_.rend());
    samples_[0] = sample;
}

void MotionTuning::sendThreshold(int sliderPosition)
{
    threshold_ = 255 - std::clamp(sliderPosition, 0, 255);
    channel_.StoreValue(address_, dali::cmd::StoreDtrAsPowerOnLevel, threshold_);
}

std::optional<int> MotionTuning::noiseLineTop() const
{
    if (!noise_)
        return std::nullopt;
    return 255 - *noise_;
}

LightTuning::LightTuning(DaliChannel& quadrisChannel, int lightAddress) : channel_(quadrisChannel), address_(lightAddress) {}

std::optional<int> LightTuning::open()
{
    channel_.SetBusy();
    update();
    const auto setpoint = answer(channel_.QueryOnce(address_, dali::cmd::QueryPowerOnLevel));
    if (!setpoint)
        return std::nullopt;
    return 255 - *setpoint;
}

void LightTuning::close() { channel_.ClearBusy(); }

bool LightTuning::update()
{
    const auto value = answer(channel_.QueryOnce(address_, dali::cmd::QueryActualLevel));
    if (!value)
        return false;
    value_ = value;
    return true;
}

void LightTuning::sendSetpoint(int sliderPosition)
{
    channel_.StoreValue(address_, dali::cmd::StoreDtrAsPowerOnLevel, 255 - std::clamp(sliderPosition, 0, 255));
}

LuxCalibration::LuxCalibration(DaliChannel& quadrisChannel, int lightAddress, std::optional<int> group)
    : channel_(quadrisChannel), address_(lightAddress), group_(group)
{
}

LuxCalibration::Entry LuxCalibration::parseLux(const QString& text)
{
    Entry entry;
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    if (!ok || value < 0)
        return entry;
    if (value > MaxLux) {
        entry.corrected = QString::number(MaxLux);
        entry.lux = MaxLux;
        return entry;
    }
    entry.lux = value;
    return entry;
}

void LuxCalibration::start() { channel_.SendCommand(address_, quadris_cmd::StartLuxCalibration); }

void LuxCalibration::toGroup(int command)
{
    if (!group_ || *group_ < 0 || *group_ > dali::MaxGroup)
        return;
    channel_.SendFrame(dali::EncodeAddressByte(false, dali::AddressKind::Group, *group_),
                       static_cast<std::uint8_t>(command));
}

void LuxCalibration::raise() { toGroup(1); }  // UP
void LuxCalibration::lower() { toGroup(2); }  // DOWN

void LuxCalibration::sendMaximum(int lux) { channel_.DirectArcPower(address_, level(std::clamp(lux, 0, MaxLux))); }
void LuxCalibration::sendMinimum(int lux) { channel_.DirectArcPower(address_, level(std::clamp(lux, 0, MaxLux))); }

std::optional<bool> LuxCalibration::calibrationAnswer()
{
    const auto status = channel_.QueryWithRetry(address_, dali::cmd::QueryStatus).value();
    if (!status)
        return std::nullopt;
    return (*status & quadris_status::Calibrated) != 0;
}

bool LuxCalibration::run(Clock& clock, int maxLux, int minLux)
{
    start();
    clock.sleep(Milliseconds(StartWaitMs));
    sendMaximum(maxLux);
    clock.sleep(Milliseconds(MaximumWaitMs));
    sendMinimum(minLux);
    clock.sleep(Milliseconds(MinimumWaitMs));
    return calibrated();
}

} // namespace brisa::sensors

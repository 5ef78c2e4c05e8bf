/*
 * Drives the live tuning windows and the lux calibration of a Quadris channel over its DALI
 * channel. Each exchange is a coroutine Procedure. The plain member functions run the same
 * procedure blocking with runOnChannel. LuxCalibration::run drives its timed sequence through a
 * ChannelRunner with a clock, so its pauses can elapse. The tuning classes keep their last answers
 * for the windows, and open or begin sets the channel's busy flag that close clears, so each
 * opening needs its close.
 */
#include "core/sensors/SensorTuning.h"

#include "core/dali/DaliChannel.h"
#include "core/dali/DaliFrames.h"
#include "core/platform/Clock.h"
#include "core/procedure/BlockingDriver.h"
#include "core/procedure/ExchangeRunner.h"
#include "core/sensors/QuadrisCodes.h"

#include <algorithm>

namespace brisa::sensors {

namespace {
using procedure::ask;
using procedure::Exchange;
using procedure::Procedure;

// Only the Sent kind counts as written.
bool sent(const DaliReply& reply) { return reply.kind() == DaliReply::Kind::Sent; }
} // namespace

MotionTuning::MotionTuning(DaliChannel& quadrisChannel, int motionAddress)
    : channel_(quadrisChannel), address_(motionAddress)
{
}

void MotionTuning::open(int threshold)
{
    begin(threshold);
    // The noise is asked after the samples are cleared and the noise reset, so a failed query
    // leaves the noise unknown rather than stale.
    procedure::runOnChannel(channel_, askNoise());
}

void MotionTuning::begin(int threshold)
{
    channel_.SetBusy();
    samples_.fill(std::nullopt);
    threshold_ = threshold;
    noise_.reset();
}

Procedure MotionTuning::askNoise()
{
    const DaliReply noise = co_await ask(Exchange::query(address_, quadris_cmd::QueryNoise));
    noise_ = noise.value();
}

void MotionTuning::close() { channel_.ClearBusy(); }

std::optional<int> MotionTuning::sample()
{
    std::optional<int> value;
    procedure::runOnChannel(channel_, takeSample(value));
    return value;
}

Procedure MotionTuning::takeSample(std::optional<int>& into)
{
    DaliReply level = co_await ask(Exchange::queryOnce(address_, dali::cmd::QueryActualLevel));
    // A second single ask happens only after silence; a cancel is not retried.
    if (!level.answered() && level.kind() != DaliReply::Kind::Cancelled)
        level = co_await ask(Exchange::queryOnce(address_, dali::cmd::QueryActualLevel));
    into = level.value();
    // An unanswered sample is a gap in the trace, never a sample of 0; the caller is told.
    push(into);
}

void MotionTuning::push(std::optional<int> sample)
{
    // Rotating the reversed range by one moves the oldest slot to the front, where it is
    // overwritten: [a..j] becomes [new, a..i].
    std::rotate(samples_.rbegin(), samples_.rbegin() + 1, samples_.rend());
    samples_[0] = sample;
}

void MotionTuning::sendThreshold(int sliderPosition)
{
    bool ok = false;
    // The sent flag is not passed on to the caller.
    procedure::runOnChannel(channel_, writeThreshold(sliderPosition, ok));
}

Procedure MotionTuning::writeThreshold(int sliderPosition, bool& ok)
{
    // Slider 0 gives threshold 255 and slider 255 gives 0. Positions are clamped first, so 300
    // gives 0. threshold_ changes even when the store is not sent.
    threshold_ = 255 - std::clamp(sliderPosition, 0, 255);
    const DaliReply reply = co_await ask(Exchange::storeValue(address_, dali::cmd::StoreDtrAsPowerOnLevel, threshold_));
    ok = sent(reply);
}

std::optional<int> MotionTuning::noiseLineTop() const
{
    if (!noise_)
        return std::nullopt;
    // Noise 40 puts the line at 215 in the 255-pixel plot.
    return 255 - *noise_;
}

LightTuning::LightTuning(DaliChannel& quadrisChannel, int lightAddress) : channel_(quadrisChannel), address_(lightAddress) {}

std::optional<int> LightTuning::open()
{
    begin();
    std::optional<int> position;
    procedure::runOnChannel(channel_, askOpening(position));
    return position;
}

void LightTuning::begin() { channel_.SetBusy(); }

Procedure LightTuning::askOpening(std::optional<int>& position)
{
    position.reset();
    bool answered = false;
    // The illuminance is read first; its answer has no effect on the setpoint query.
    co_await askValue(answered);
    const DaliReply setpoint = co_await ask(Exchange::queryOnce(address_, dali::cmd::QueryPowerOnLevel));
    if (setpoint.answered())
        position = 255 - *setpoint.value();
}

void LightTuning::close() { channel_.ClearBusy(); }

bool LightTuning::update()
{
    bool answered = false;
    procedure::runOnChannel(channel_, askValue(answered));
    return answered;
}

Procedure LightTuning::askValue(bool& answered)
{
    const DaliReply value = co_await ask(Exchange::queryOnce(address_, dali::cmd::QueryActualLevel));
    answered = value.answered();
    if (answered)
        value_ = value.value(); // an unanswered update keeps the last reading
}

void LightTuning::sendSetpoint(int sliderPosition)
{
    bool ok = false;
    procedure::runOnChannel(channel_, writeSetpoint(sliderPosition, ok));
}

Procedure LightTuning::writeSetpoint(int sliderPosition, bool& ok)
{
    // Slider 0 stores 255 and slider 255 stores 0, after clamping.
    const int setpoint = 255 - std::clamp(sliderPosition, 0, 255);
    const DaliReply reply = co_await ask(Exchange::storeValue(address_, dali::cmd::StoreDtrAsPowerOnLevel, setpoint));
    ok = sent(reply);
}

LuxCalibration::LuxCalibration(DaliChannel& quadrisChannel, int lightAddress, std::optional<int> group)
    : channel_(quadrisChannel), address_(lightAddress), group_(group)
{
}

LuxCalibration::Entry LuxCalibration::parseLux(const QString& text)
{
    Entry entry;
    bool ok = false;
    // Surrounding whitespace is ignored; a non-number or a negative value gives an entry with
    // neither field set.
    const int value = text.trimmed().toInt(&ok);
    if (!ok || value < 0)
        return entry;
    // 1200 yields lux 1000 and corrected "1000"; 1000 itself passes unchanged.
    if (value > MaxLux) {
        entry.corrected = QString::number(MaxLux);
        entry.lux = MaxLux;
        return entry;
    }
    entry.lux = value;
    return entry;
}

Procedure LuxCalibration::start() const
{
    co_await ask(Exchange::send(address_, quadris_cmd::StartLuxCalibration));
}

Procedure LuxCalibration::toGroup(int command) const
{
    // With no group, or one outside 0..MaxGroup, nothing is sent.
    if (!group_ || *group_ < 0 || *group_ > dali::MaxGroup)
        co_return;
    // One forward frame: the group address byte in the high 8 bits and the command in the low 8.
    const auto frame = static_cast<std::uint16_t>(dali::EncodeAddressByte(false, dali::AddressKind::Group, *group_) << 8 | command);
    co_await ask(Exchange::frame(frame));
}

Procedure LuxCalibration::sendLevel(int lux) const
{
    // Lux 700 gives arc power 175; clamping keeps the level within 0..250.
    co_await ask(Exchange::arcPower(address_, level(std::clamp(lux, 0, MaxLux))));
}

Procedure LuxCalibration::askCalibrated(std::optional<bool>& into) const
{
    into.reset();
    const DaliReply status = co_await ask(Exchange::query(address_, dali::cmd::QueryStatus));
    // Stays nullopt on no answer, so a silent status is kept apart from "not calibrated".
    if (status.answered())
        into = (*status.value() & quadris_status::Calibrated) != 0;
}

std::optional<bool> LuxCalibration::calibrationAnswer()
{
    std::optional<bool> answer;
    procedure::runOnChannel(channel_, askCalibrated(answer));
    return answer;
}

Procedure LuxCalibration::calibrate(int maxLux, int minLux, std::optional<bool>& result) const
{
    result.reset();
    co_await start();
    // A false pause ends the calibration with the result still empty.
    bool waited = co_await procedure::pauseFor(Milliseconds(StartWaitMs));
    if (!waited)
        co_return;
    co_await sendMaximum(maxLux);
    waited = co_await procedure::pauseFor(Milliseconds(MaximumWaitMs));
    if (!waited)
        co_return;
    co_await sendMinimum(minLux);
    waited = co_await procedure::pauseFor(Milliseconds(MinimumWaitMs));
    if (!waited)
        co_return;
    co_await askCalibrated(result);
}

bool LuxCalibration::run(Clock& clock, int maxLux, int minLux)
{
    std::optional<bool> result;
    procedure::ChannelRunner runner(channel_, &clock);
    // Blocks until the procedure ends; the clock lets pauseFor wait.
    procedure::BlockingDriver(runner).run(calibrate(maxLux, minLux, result));
    // An empty result counts as not calibrated.
    return result.value_or(false);
}

} // namespace brisa::sensors

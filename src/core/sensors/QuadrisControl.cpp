#include "core/sensors/QuadrisControl.h"

#include "core/dali/DaliChannel.h"
#include "core/dali/DaliFrames.h"
#include "core/sensors/QuadrisCodes.h"

namespace brisa::sensors {

namespace {
bool isGroup(std::optional<int> group) { return group && *group >= 0 && *group <= dali::MaxGroup; }
} // namespace

void QuadrisControl::setWorking(int address, bool on)
{
    channel_.StoreValue(address, dali::cmd::StoreDtrAsMaxLevel, on ? WorkingOnValue : WorkingOffValue);
}

void QuadrisControl::switchDirect(int address, bool on)
{
    if (address < 0 || address > dali::MaxShortAddress)
        return;
    const auto commandByte = static_cast<std::uint8_t>((address << 1) | 1);
    if (channel_.SendFrame(dali::Dtr0AddressByte, static_cast<std::uint8_t>(on ? WorkingOnValue : WorkingOffValue))
            .kind()
        == DaliReply::Kind::Sent)
        channel_.SendFramePair(commandByte, dali::cmd::StoreDtrAsMaxLevel);
}

void QuadrisControl::locate(int address)
{
    channel_.SendCommand(address, quadris_cmd::Locate);
}

void QuadrisControl::setSoundEnabled(int address, bool on)
{
    channel_.StoreValue(address, dali::cmd::StoreDtrAsSystemFailureLevel, on ? SoundOnValue : SoundOffValue);
}

void QuadrisControl::addToGroup(int address, int group)
{
    if (group >= 0 && group <= dali::MaxGroup)
        channel_.StoreValue(address, dali::cmd::AddToGroup0 + group, 0);
}

bool QuadrisControl::removeFromAllGroups(int address)
{
    bool complete = true;
    for (const auto& [query, first] : {std::pair{dali::cmd::QueryGroups0To7, 0}, std::pair{dali::cmd::QueryGroups8To15, 8}}) {
        const auto answered = channel_.QueryWithRetry(address, query).value();
        if (!answered) {
            complete = false;
            continue;
        }
        const int groups = *answered;
        for (int i = 0; i < 8; ++i)
            if (groups & (1 << i))
                channel_.StoreValue(address, dali::cmd::RemoveFromGroup0 + first + i, 0);
    }
    return complete;
}

void QuadrisControl::setThreshold(int motionAddress, int threshold)
{
    channel_.StoreValue(motionAddress, dali::cmd::StoreDtrAsPowerOnLevel, threshold);
}

void QuadrisControl::setHoldTime(int motionAddress, int index)
{
    channel_.StoreValue(motionAddress, dali::cmd::StoreDtrAsFadeRate, 2 * index);
}

void QuadrisControl::setBrightness(int motionAddress, int level)
{
    channel_.StoreValue(motionAddress, dali::cmd::StoreDtrAsScene0 + quadris_cmd::BrightnessScene, level);
}

void QuadrisControl::setOrientingLevel(int motionAddress, int level)
{
    channel_.StoreValue(motionAddress, dali::cmd::StoreDtrAsScene0 + quadris_cmd::OrientingScene, level);
}

void QuadrisControl::setOrientingTime(int motionAddress, std::optional<int> hours, int minutes)
{
    if (!hours) {
        channel_.StoreValue(motionAddress, quadris_cmd::SetOrientingHours, OrientingNever);
        return;
    }
    channel_.StoreValue(motionAddress, quadris_cmd::SetOrientingHours, *hours);
    channel_.StoreValue(motionAddress, quadris_cmd::SetOrientingMinutes, minutes);
}

void QuadrisControl::toggleSoundIndication(int motionAddress)
{
    channel_.SendCommand(motionAddress, quadris_cmd::SoundIndication);
}

void QuadrisControl::toggleTestMode(int motionAddress)
{
    channel_.SendCommand(motionAddress, quadris_cmd::TestMode);
}

void QuadrisControl::setGroupFadeTime(std::optional<int> group, int fadeCode)
{
    if (isGroup(group))
        channel_.StoreGroupValue(*group, dali::cmd::StoreDtrAsFadeTime, fadeCode);
}

void QuadrisControl::showLevelOnGroup(std::optional<int> group, int level)
{
    if (isGroup(group))
        channel_.DirectArcPowerGroup(*group, level);
}

void QuadrisControl::setLuxSetpoint(int lightAddress, int lux)
{
    channel_.StoreValue(lightAddress, dali::cmd::StoreDtrAsPowerOnLevel, lux / 4);
}

void QuadrisControl::setCorrectionRate(int lightAddress, int index)
{
    channel_.StoreValue(lightAddress, dali::cmd::StoreDtrAsFadeRate, 2 * index);
}

void QuadrisControl::setConstantLight(int lightAddress, bool constantLight)
{
    channel_.StoreValue(lightAddress, dali::cmd::StoreDtrAsMinLevel, constantLight ? ConstantLightValue : ThresholdModeValue);
}

} // namespace brisa::sensors

#include "core/sensors/QuadrisControl.h"

#include "core/dali/DaliChannel.h"
#include "core/dali/DaliFrames.h"
#include "core/sensors/QuadrisCodes.h"

namespace brisa::sensors {

namespace {
bool isGroup(std::optional<int> group) { return group && *group >= 0 && *group <= dali::MaxGroup; }
bool sent(const DaliReply& reply) { return reply.kind() == DaliReply::Kind::Sent; }
} // namespace

bool QuadrisControl::setWorking(int address, bool on)
{
    return sent(channel_.StoreValue(address, dali::cmd::StoreDtrAsMaxLevel, on ? WorkingOnValue : WorkingOffValue));
}

bool QuadrisControl::switchDirect(int address, bool on)
{
    if (address < 0 || address > dali::MaxShortAddress)
        return false;
    const auto commandByte = static_cast<std::uint8_t>((address << 1) | 1);
    return sent(channel_.SendFrame(dali::Dtr0AddressByte, static_cast<std::uint8_t>(on ? WorkingOnValue : WorkingOffValue)))
           && sent(channel_.SendFramePair(commandByte, dali::cmd::StoreDtrAsMaxLevel));
}

void QuadrisControl::locate(int address)
{
    channel_.SendCommand(address, quadris_cmd::Locate);
}

bool QuadrisControl::setSoundEnabled(int address, bool on)
{
    return sent(channel_.StoreValue(address, dali::cmd::StoreDtrAsSystemFailureLevel, on ? SoundOnValue : SoundOffValue));
}

bool QuadrisControl::addToGroup(int address, int group)
{
    return group >= 0 && group <= dali::MaxGroup && sent(channel_.StoreValue(address, dali::cmd::AddToGroup0 + group, 0));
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
                complete = sent(channel_.StoreValue(address, dali::cmd::RemoveFromGroup0 + first + i, 0)) && complete;
    }
    return complete;
}

bool QuadrisControl::setThreshold(int motionAddress, int threshold)
{
    return sent(channel_.StoreValue(motionAddress, dali::cmd::StoreDtrAsPowerOnLevel, threshold));
}

bool QuadrisControl::setHoldTime(int motionAddress, int index)
{
    return sent(channel_.StoreValue(motionAddress, dali::cmd::StoreDtrAsFadeRate, 2 * index));
}

bool QuadrisControl::setBrightness(int motionAddress, int level)
{
    return sent(channel_.StoreValue(motionAddress, dali::cmd::StoreDtrAsScene0 + quadris_cmd::BrightnessScene, level));
}

bool QuadrisControl::setOrientingLevel(int motionAddress, int level)
{
    return sent(channel_.StoreValue(motionAddress, dali::cmd::StoreDtrAsScene0 + quadris_cmd::OrientingScene, level));
}

bool QuadrisControl::setOrientingTime(int motionAddress, std::optional<int> hours, int minutes)
{
    if (!hours)
        return sent(channel_.StoreValue(motionAddress, quadris_cmd::SetOrientingHours, OrientingNever));
    // The minutes only after the hours went out: half a time is not written.
    return sent(channel_.StoreValue(motionAddress, quadris_cmd::SetOrientingHours, *hours))
           && sent(channel_.StoreValue(motionAddress, quadris_cmd::SetOrientingMinutes, minutes));
}

void QuadrisControl::toggleSoundIndication(int motionAddress)
{
    channel_.SendCommand(motionAddress, quadris_cmd::SoundIndication);
}

void QuadrisControl::toggleTestMode(int motionAddress)
{
    channel_.SendCommand(motionAddress, quadris_cmd::TestMode);
}

bool QuadrisControl::setGroupFadeTime(std::optional<int> group, int fadeCode)
{
    return isGroup(group) && sent(channel_.StoreGroupValue(*group, dali::cmd::StoreDtrAsFadeTime, fadeCode));
}

void QuadrisControl::showLevelOnGroup(std::optional<int> group, int level)
{
    if (isGroup(group))
        channel_.DirectArcPowerGroup(*group, level);
}

bool QuadrisControl::setLuxSetpoint(int lightAddress, int lux)
{
    return sent(channel_.StoreValue(lightAddress, dali::cmd::StoreDtrAsPowerOnLevel, lux / 4));
}

bool QuadrisControl::setCorrectionRate(int lightAddress, int index)
{
    return sent(channel_.StoreValue(lightAddress, dali::cmd::StoreDtrAsFadeRate, 2 * index));
}

bool QuadrisControl::setConstantLight(int lightAddress, bool constantLight)
{
    return sent(channel_.StoreValue(lightAddress, dali::cmd::StoreDtrAsMinLevel, constantLight ? ConstantLightValue : ThresholdModeValue));
}

} // namespace brisa::sensors

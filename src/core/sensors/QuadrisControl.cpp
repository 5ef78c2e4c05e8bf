/*
 * Builds each Quadris channel setting as a coroutine Procedure that awaits ask() on an Exchange
 * and reports the outcome through an ok flag. Most setters hand their value to store, which asks
 * one storeValue exchange and sets ok only when the reply kind is Sent, while plain commands go
 * through command, which ignores the reply. switchDirect, removeFromAllGroups and setOrientingTime
 * chain several exchanges in a fixed order and stop or record failure when a step did not go out.
 * Group writes are guarded by isGroup, so an absent or out-of-range group sends nothing.
 */
#include "core/sensors/QuadrisControl.h"

#include "core/dali/DaliFrames.h"
#include "core/sensors/QuadrisCodes.h"

namespace brisa::sensors::quadris_control {

namespace {

using procedure::ask;
using procedure::Exchange;

// Accepts only a present group from 0 to dali::MaxGroup; nullopt or a negative value fails.
bool isGroup(std::optional<int> group) { return group && *group >= 0 && *group <= dali::MaxGroup; }
// Only Kind::Sent counts; every other kind, Cancelled included, is treated as not gone out.
bool sent(const DaliReply& reply) { return reply.kind() == DaliReply::Kind::Sent; }

// One setting: DTR0 := value and the command twice, as one group of the channel.
Procedure store(int address, int command, int value, bool& ok)
{
    const DaliReply reply = co_await ask(Exchange::storeValue(address, command, value));
    // ok is written only once the reply arrives, so callers that need failure on early exit clear
    // it themselves first.
    ok = sent(reply);
}

Procedure command(int address, int command)
{
    // The reply is discarded: these one-off commands report nothing to the caller.
    co_await ask(Exchange::send(address, command));
}

} // namespace

Procedure setWorking(int address, bool on, bool& ok)
{
    return store(address, dali::cmd::StoreDtrAsMaxLevel, on ? WorkingOnValue : WorkingOffValue, ok);
}

Procedure switchDirect(int address, bool on, bool& ok, bool* cancelled)
{
    // Cleared first so every early return below reports failure.
    ok = false;
    if (address < 0 || address > dali::MaxShortAddress)
        co_return;
    // The high byte addresses DTR0 and the low byte carries the working value, forming one 16-bit
    // forward frame.
    const auto dtr = static_cast<std::uint16_t>(dali::Dtr0AddressByte << 8 | (on ? WorkingOnValue : WorkingOffValue));
    const DaliReply value = co_await ask(Exchange::frame(dtr));
    // The store pair is never sent after a DTR0 that did not go out.
    if (!sent(value)) {
        if (cancelled && value.kind() == DaliReply::Kind::Cancelled)
            *cancelled = true;
        co_return;
    }
    // Short-address command form: address 5 gives (5 << 1) | 1 = 11 as the high byte and the
    // command as the low byte.
    const auto pair = static_cast<std::uint16_t>(((address << 1) | 1) << 8 | dali::cmd::StoreDtrAsMaxLevel);
    const DaliReply stored = co_await ask(Exchange::framePair(pair));
    ok = sent(stored);
    if (cancelled && stored.kind() == DaliReply::Kind::Cancelled)
        *cancelled = true;
}

Procedure locate(int address) { return command(address, quadris_cmd::Locate); }

Procedure setSoundEnabled(int address, bool on, bool& ok)
{
    return store(address, dali::cmd::StoreDtrAsSystemFailureLevel, on ? SoundOnValue : SoundOffValue, ok);
}

Procedure addToGroup(int address, int group, bool& ok)
{
    ok = false;
    // An invalid group returns an empty Procedure with ok already false.
    if (group < 0 || group > dali::MaxGroup)
        return Procedure{};
    // The command is chosen by offset: group 3 uses AddToGroup0 + 3.
    return store(address, dali::cmd::AddToGroup0 + group, 0, ok);
}

Procedure removeFromAllGroups(int address, bool& ok)
{
    // Starts true and is cleared by any unanswered query or failed removal; the loop still
    // continues with the other half.
    bool complete = true;
    for (int half = 0; half < 2; ++half) {
        const int query = half == 0 ? dali::cmd::QueryGroups0To7 : dali::cmd::QueryGroups8To15;
        const DaliReply groups = co_await ask(Exchange::query(address, query));
        if (!groups.answered()) {
            complete = false;
            continue;
        }
        for (int i = 0; i < 8; ++i) {
            // Bit i of the reply is group half * 8 + i: half 1, bit 2 removes group 10 via
            // RemoveFromGroup0 + 10.
            if (!(*groups.value() & (1 << i)))
                continue;
            bool removed = false;
            co_await store(address, dali::cmd::RemoveFromGroup0 + half * 8 + i, 0, removed);
            complete = removed && complete;
        }
    }
    // ok is written only after both halves have been handled.
    ok = complete;
}

Procedure setThreshold(int motionAddress, int threshold, bool& ok)
{
    return store(motionAddress, dali::cmd::StoreDtrAsPowerOnLevel, threshold, ok);
}

Procedure setHoldTime(int motionAddress, int index, bool& ok)
{
    // The index is stored doubled: index 3 writes 6.
    return store(motionAddress, dali::cmd::StoreDtrAsFadeRate, 2 * index, ok);
}

Procedure setBrightness(int motionAddress, int level, bool& ok)
{
    return store(motionAddress, dali::cmd::StoreDtrAsScene0 + quadris_cmd::BrightnessScene, level, ok);
}

Procedure setOrientingLevel(int motionAddress, int level, bool& ok)
{
    return store(motionAddress, dali::cmd::StoreDtrAsScene0 + quadris_cmd::OrientingScene, level, ok);
}

Procedure setOrientingTime(int motionAddress, std::optional<int> hours, int minutes, bool& ok)
{
    ok = false;
    // No hours means never: OrientingNever goes out alone and ok comes from that single write.
    if (!hours) {
        co_await store(motionAddress, quadris_cmd::SetOrientingHours, OrientingNever, ok);
        co_return;
    }
    // The minutes only after the hours went out: half a time is not written.
    bool hoursSent = false;
    co_await store(motionAddress, quadris_cmd::SetOrientingHours, *hours, hoursSent);
    // ok stays false when the hours did not go out.
    if (!hoursSent)
        co_return;
    co_await store(motionAddress, quadris_cmd::SetOrientingMinutes, minutes, ok);
}

Procedure toggleSoundIndication(int motionAddress) { return command(motionAddress, quadris_cmd::SoundIndication); }

Procedure toggleTestMode(int motionAddress) { return command(motionAddress, quadris_cmd::TestMode); }

Procedure setGroupFadeTime(std::optional<int> group, int fadeCode, bool& ok)
{
    ok = false;
    if (!isGroup(group))
        co_return;
    // storeGroupValue addresses the group itself rather than a short address.
    const DaliReply reply = co_await ask(Exchange::storeGroupValue(*group, dali::cmd::StoreDtrAsFadeTime, fadeCode));
    ok = sent(reply);
}

Procedure showLevelOnGroup(std::optional<int> group, int level)
{
    // Without a valid group nothing is sent and nothing is reported.
    if (isGroup(group))
        co_await ask(Exchange::groupArcPower(*group, level));
}

Procedure setLuxSetpoint(int lightAddress, int lux, bool& ok)
{
    // Integer division: 1000 lux and 1003 lux both store 250.
    return store(lightAddress, dali::cmd::StoreDtrAsPowerOnLevel, lux / 4, ok);
}

Procedure setCorrectionRate(int lightAddress, int index, bool& ok)
{
    return store(lightAddress, dali::cmd::StoreDtrAsFadeRate, 2 * index, ok);
}

Procedure setConstantLight(int lightAddress, bool constantLight, bool& ok)
{
    return store(lightAddress, dali::cmd::StoreDtrAsMinLevel, constantLight ? ConstantLightValue : ThresholdModeValue, ok);
}

} // namespace brisa::sensors::quadris_control

/*
 * Builds the write traffic for luminaires: step sequences that store a whole GearSettings into one
 * or many short addresses, and frame lists for device-type settings, locate, test, scene and level
 * commands. Both store classes turn each write into a StepSequence procedure that runs storeStep
 * through a ChannelRunner. storeStep cancels the whole sequence when the link is gone or an
 * exchange is cancelled. The basic values and group commands come from shared helpers, so both
 * stores write in the same order. The frame builders only produce words; sendFrames and
 * sendFrameGroup put them on the bus, directly or as a procedure.
 */
#include "core/luminaires/GearWrite.h"

#include "core/dali/DaliChannel.h"
#include "core/dali/DaliFrames.h"
#include "core/link/RegisterAccess.h"
#include "core/platform/Clock.h"

#include <QString>

#include <algorithm>

namespace brisa::luminaires {

namespace {

namespace cmd = dali::cmd;

// A mode of None means no link at all; storeStep checks this before every single write, not once
// at the start.
bool connected(DaliChannel& channel) { return channel.registers().mode() != ConnectionMode::None; }

// The six basic values in store order: (command, value).
std::array<std::pair<int, int>, 6> basicValues(const GearSettings& s)
{
    // This order is the store order that the step counts of both stores and the order of
    // compareSettings follow.
    return {{{cmd::StoreDtrAsFadeTime, s.fadeTime},
             {cmd::StoreDtrAsFadeRate, s.fadeRate},
             {cmd::StoreDtrAsMaxLevel, s.maxLevel},
             {cmd::StoreDtrAsMinLevel, s.minLevel},
             {cmd::StoreDtrAsSystemFailureLevel, s.systemFailureLevel},
             {cmd::StoreDtrAsPowerOnLevel, s.powerOnLevel}}};
}

int groupCommand(const GearSettings& s, int g)
{
    // Group command numbers are consecutive, so group g is the group-0 command plus g: group 3 set
    // gives AddToGroup0 + 3, cleared gives RemoveFromGroup0 + 3.
    return (s.groups[static_cast<std::size_t>(g)] ? cmd::AddToGroup0 : cmd::RemoveFromGroup0) + g;
}

} // namespace

namespace {

// One write of a store: the exchange, unless the connection is gone (then the rest of the
// sequence is cancelled: without one the channel would silently send nothing while the bar went
// on); the pause after it, if any.
procedure::Procedure storeStep(DaliChannel& channel, StepSequence& steps, procedure::Exchange write,
                               Milliseconds pauseAfter)
{
    // Cancelling the sequence, rather than only returning, stops every later step as well.
    if (!connected(channel)) {
        steps.cancel();
        co_return;
    }
    const DaliReply reply = co_await procedure::ask(std::move(write));
    // Any other reply kind lets the sequence go on to the next write.
    if (reply.kind() == DaliReply::Kind::Cancelled) {
        steps.cancel();
        co_return;
    }
    if (pauseAfter.count() > 0)
        co_await procedure::pauseFor(pauseAfter);
}

} // namespace

GearStore::GearStore(DaliChannel& channel, int address, const GearSettings& settings)
    : runner_(channel), steps_(runner_)
{
    using procedure::Exchange;
    // The step closures keep `this` and a pointer to the channel and run after the constructor
    // returns, so the channel must outlive the store and the store must stay where it was built.
    DaliChannel* ch = &channel;
    const auto add = [this, ch](Exchange write) {
        // Each step builds a fresh storeStep from its own copy of the exchange when the sequence
        // starts it, with no pause between writes.
        steps_.addProcedure([this, ch, write] { return storeStep(*ch, steps_, write, Milliseconds(0)); });
    };
    // Six basic, sixteen group and sixteen scene steps make the 38 of StepCount.
    for (const auto& [command, value] : basicValues(settings))
        add(Exchange::storeValue(address, command, value));
    for (int g = 0; g < GroupCount; ++g)
        add(Exchange::config(address, groupCommand(settings, g)));
    for (int n = 0; n < SceneCount; ++n)
        add(Exchange::storeValue(address, cmd::StoreDtrAsScene0 + n, settings.scenes[static_cast<std::size_t>(n)]));
}

int GearStore::progress() const
{
    if (steps_.complete())
        return 100;
    // Three per finished step gives 114 after all 38, so the cap holds the bar at 100 from step 34
    // on, though steps remain.
    return std::min(100, 3 * steps_.done());
}

GearStoreAll::GearStoreAll(DaliChannel& channel, Clock& clock, std::vector<int> addresses,
                           const GearSettings& settings)
    : runner_(channel, &clock), steps_(runner_)
{
    using procedure::Exchange;
    // Integer division: three addresses give 33 each, so the bar stands at 99 until the final step
    // sets 100; an empty list gives 0 and a sequence of only the final pause.
    step_ = addresses.empty() ? 0 : 100 / static_cast<int>(addresses.size());
    DaliChannel* ch = &channel;
    const auto add = [this, ch](Exchange write, bool firstOfDevice, Milliseconds pauseAfter) {
        steps_.addProcedure([this, ch, write, firstOfDevice, pauseAfter] {
            // The bar moves when the first write of a luminaire starts, so it counts luminaires
            // begun, not finished.
            if (firstOfDevice)
                progress_ += step_;
            return storeStep(*ch, steps_, write, pauseAfter);
        });
    };
    for (const int address : addresses) {
        const auto basics = basicValues(settings);
        for (std::size_t i = 0; i < basics.size(); ++i)
            add(Exchange::storeValue(address, basics[i].first, basics[i].second), i == 0, Milliseconds(0));
        // Group changes go through storeValue with value 0 here, not through GearStore's config
        // exchange.
        for (int g = 0; g < GroupCount; ++g)
            add(Exchange::storeValue(address, groupCommand(settings, g), 0), false, Milliseconds(0));
        // Only the last scene of each luminaire carries the 50 ms pause.
        for (int n = 0; n < SceneCount; ++n)
            add(Exchange::storeValue(address, cmd::StoreDtrAsScene0 + n, settings.scenes[static_cast<std::size_t>(n)]),
                false, n == SceneCount - 1 ? Milliseconds(50) : Milliseconds(0));
    }
    // The last step sets 100 whatever the per-luminaire rounding left, then waits the closing 50
    // ms.
    steps_.addProcedure([this]() {
        progress_ = 100;
        return finalPause();
    });
}

procedure::Procedure GearStoreAll::finalPause() { co_await procedure::pauseFor(Milliseconds(50)); }

std::vector<std::uint16_t> deviceSettingFrames(int address, DeviceSetting setting)
{
    struct Plan {
        int dtr0; // -1: no DTR0 frame
        int deviceType;
        int command;
    };
    const Plan plan = [setting]() -> Plan {
        switch (setting) {
        case DeviceSetting::LedCurveLogarithmic: return {0, 6, 227};
        case DeviceSetting::LedCurveLinear: return {1, 6, 227};
        case DeviceSetting::DcCurveLogarithmic: return {0, 5, 229};
        case DeviceSetting::DcCurveLinear: return {1, 5, 229};
        case DeviceSetting::DcRange0To10: return {-1, 5, 225};
        case DeviceSetting::DcRange1To10: return {-1, 5, 224};
        case DeviceSetting::DimmerCurveLogarithmic: return {0, 4, 225};
        case DeviceSetting::DimmerCurveLinear: return {1, 4, 225};
        }
        // Reached only for a value outside the enum: no DTR0 frame, device type 0, command 0.
        return {-1, 0, 0};
    }();
    std::vector<std::uint16_t> frames;
    // Example: LedCurveLinear gives four frames (DTR0 = 1, enable type 6, the command twice);
    // DcRange0To10 gives three, with no DTR0 frame.
    if (plan.dtr0 >= 0)
        frames.push_back(dali::SetDtr0Frame(plan.dtr0));
    frames.push_back(dali::SpecialCommandFrame(cmd::EnableDeviceTypeX, plan.deviceType));
    // The same word is pushed twice, so both copies are identical.
    const std::uint16_t command = dali::CommandToAddress(address, plan.command);
    frames.push_back(command);
    frames.push_back(command);
    return frames;
}

std::optional<DeviceSetting> curveSetting(int deviceType, bool linear)
{
    // Only types 4, 5 and 6 map to a curve; the DC range settings have no mapping here.
    switch (deviceType) {
    case 4: return linear ? DeviceSetting::DimmerCurveLinear : DeviceSetting::DimmerCurveLogarithmic;
    case 5: return linear ? DeviceSetting::DcCurveLinear : DeviceSetting::DcCurveLogarithmic;
    case 6: return linear ? DeviceSetting::LedCurveLinear : DeviceSetting::LedCurveLogarithmic;
    default: return std::nullopt;
    }
}

bool sendFrames(DaliChannel& channel, const std::vector<std::uint16_t>& frames)
{
    // Any reply kind other than Sent gives false.
    return channel.SendGroup(frames).kind() == DaliReply::Kind::Sent;
}

procedure::Procedure sendFrameGroup(std::vector<std::uint16_t> frames, DaliReply& reply)
{
    // Set before waiting, so a procedure that never resumes leaves NotSent rather than whatever
    // `reply` held.
    reply = DaliReply::of(DaliReply::Kind::NotSent);
    reply = co_await procedure::ask(procedure::Exchange::group(std::move(frames)));
}

std::vector<std::uint16_t> locateFrames(int address)
{
    // The broadcast goes first, so every luminaire is at its minimum before the one at `address`
    // goes to its maximum.
    return {dali::CommandToAll(cmd::RecallMinLevel), dali::CommandToAddress(address, cmd::RecallMaxLevel)};
}

std::uint16_t testFrame(int address, TestCommand command)
{
    const int data = [command] {
        switch (command) {
        case TestCommand::Off: return 0;
        case TestCommand::Up: return 1;
        case TestCommand::Down: return 2;
        case TestCommand::StepUp: return 3;
        case TestCommand::StepDown: return 4;
        case TestCommand::Max:
        // Max and On share one command number, so they send the same frame.
        case TestCommand::On: return 5;
        case TestCommand::Min: return 6;
        }
        return 0;
    }();
    return dali::CommandToAddress(address, data);
}

// Only the low four bits of `scene` are kept: scene 17 becomes scene 1, command 17.
std::uint16_t sceneFrame(int address, int scene) { return dali::CommandToAddress(address, 16 + (scene & 0x0F)); }

std::uint16_t levelFrame(int address, int level)
{
    // The clamp keeps 255 (MASK) off the bus; negative levels send 0.
    return dali::DirectArcPowerToAddress(address, std::clamp(level, 0, 254));
}

std::optional<TestCommand> parseTestCommand(const QString& text)
{
    const std::pair<const char*, TestCommand> names[] = {
        {"off", TestCommand::Off},         {"on", TestCommand::On},   {"up", TestCommand::Up},
        {"down", TestCommand::Down},       {"step-up", TestCommand::StepUp},
        {"step-down", TestCommand::StepDown}, {"max", TestCommand::Max}, {"min", TestCommand::Min}};
    // Exact, case-sensitive match against the table; anything else, empty text included, gives
    // nullopt.
    for (const auto& [name, command] : names)
        if (text == QLatin1String(name))
            return command;
    return std::nullopt;
}

} // namespace brisa::luminaires

/*
 * Simulates one DALI control gear that answers forward frames. onForwardFrame first moves the
 * running fade and the emergency model to the frame's time, then applies the send-twice rule:
 * configuration frames are held in pendingConfig_ until an identical repeat arrives within
 * sendTwiceWindow. The frame then goes to special (addressing, DTRs, device type enable, memory
 * writes), to a direct level, to command/configure/query for standard commands, or to extended for
 * the device type just enabled. All settings live in s_, next to the DTRs, fade and status flags;
 * durations come from timing_. state() dumps everything as JSON, and setState changes single
 * values from a scenario.
 */
#include "simulator/ControlGear.h"

#include "core/dali/CommandFacts.h"
#include "simulator/GearDiagnostics.h"

#include <QJsonArray>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace brisa::sim {

namespace {
// A configuration command counts when its repeat starts within 100 ms of the end of the first
// frame (a forward frame lasts 15.8 ms at 1200 bit/s); `at` is when a frame starts.
constexpr Milliseconds sendTwiceWindow{100 + 15};

// IEC 62386-102 fade times (seconds) and fade rates (steps per second), indexed 0..15.
constexpr double fadeTimes[16] = {0,    0.707, 1.0,  1.41, 2.0,  2.83, 4.0,  5.66,
                                  8.0,  11.3,  16.0, 22.6, 32.0, 45.3, 64.0, 90.5};
// Index 0 is never read, because fadeRateStepsPerSecond clamps the rate to 1..15.
constexpr double fadeRates[16] = {0,    358,  253,  179, 127, 89.4, 63.3, 44.7,
                                  31.6, 22.4, 15.8, 11.2, 7.9, 5.6,  4.0,  2.8};
// UP and DOWN run for this long at the fade rate.
constexpr double upDownSeconds = 0.2;

// Standard commands in this range take effect only when repeated; see onForwardFrame.
bool needsConfirmation(int cmd) { return cmd >= 32 && cmd <= 129; }

// Builds the default contents of bank 0. Version 1 gear ends at location 14; any other version
// gets a longer layout.
std::map<int, int> standardBank0(const ControlGearSettings& s)
{
    std::map<int, int> b;
    if (s.versionNumber == 1) {
        // 102:2009 gear: a four-byte identification number is the last location.
        b[0] = 0x0E;
        b[1] = 0xFF;
        b[2] = 0;
        // Locations 11..14 take the low four bytes of the seed, high byte first: i = 11 shifts by
        // 24, i = 14 by 0.
        for (int i = 3; i <= 8; ++i)
            b[i] = 0;
        b[9] = 1;
        b[10] = 0;
        for (int i = 11; i <= 14; ++i)
            b[i] = static_cast<int>((s.seed >> ((14 - i) * 8)) & 0xFF);
        return b;
    }
    b[0] = 0x1A;   // last accessible location
    b[1] = 0xFF;   // reserved
    b[2] = 0;      // last memory bank
    for (int i = 3; i <= 8; ++i)
        b[i] = 0;  // GTIN
    b[9] = 1;      // firmware version major
    b[10] = 0;     // firmware version minor
    // The shift is (18 - i) % 4 * 8: i = 11 gives 24 and i = 14 gives 0, then i = 15 gives 24
    // again. The eight locations therefore hold the low four seed bytes twice.
    for (int i = 11; i <= 18; ++i)
        b[i] = static_cast<int>((s.seed >> ((18 - i) % 4 * 8)) & 0xFF); // identification number
    b[19] = 1;
    b[20] = 0;
    b[21] = 8;
    b[22] = 8;
    b[23] = 0xFF;
    b[24] = 0;
    b[25] = 1;
    b[26] = 0;
    return b;
}
} // namespace

// Only locations the scenario did not set get a default, because emplace does not overwrite.
ControlGear::ControlGear(ControlGearSettings settings)
    : s_(std::move(settings)), addressing_(s_.seed, s_.randomAddress)
{
    auto& bank0 = s_.memory[0];
    for (const auto& [loc, value] : standardBank0(s_))
        bank0.emplace(loc, value); // scenario values win
    // readMemory treats location 0 as the last readable location. Raising it from the standard
    // value to 0xFF lets reads reach a scenario's location 255, but a scenario's own value at
    // location 0 is left alone.
    if (bank0.count(255) && bank0[0] == 0x1A)
        bank0[0] = 0xFF;           // vendor-specific location 255 is readable
    // Location 2 is raised to at least the highest bank number present, so banks {0, 1} make it at
    // least 1. A larger value from the scenario is kept.
    int lastBank = 0;
    for (const auto& [bank, content] : s_.memory)
        lastBank = std::max(lastBank, bank);
    bank0.try_emplace(2, lastBank);
    if (bank0[2] < lastBank)
        bank0[2] = lastBank;
    // The minimum level is never below the physical minimum, whatever the scenario says.
    s_.minLevel = std::max(s_.minLevel, s_.physicalMinLevel);
    // Gear of type 1 always gets an emergency model, with default settings when the scenario gave
    // none.
    if (hasType(1)) {
        if (!s_.emergency)
            s_.emergency = EmergencySettings{};
        emergency_.emplace(*s_.emergency);
    }
}

// Gear has at most one short address; an unaddressed gear returns an empty list.
std::vector<int> ControlGear::shortAddresses() const
{
    if (s_.shortAddress)
        return {*s_.shortAddress};
    return {};
}

// Each condition sets its own bit. For example, gear that is on, has no short address and is
// fading returns 0x04 | 0x40 | 0x10 = 0x54.
std::uint8_t ControlGear::status() const
{
    std::uint8_t st = 0;
    if (s_.lampFailure)
        st |= 0x02;
    if (s_.actualLevel > 0)
        st |= 0x04;
    if (limitError_)
        st |= 0x08;
    if (resetState_)
        st |= 0x20;
    if (!s_.shortAddress)
        st |= 0x40;
    if (fade_)
        st |= 0x10;
    if (powerFailure_)
        st |= 0x80;
    return st;
}

// The extra types count only when the gear reports device type 255.
bool ControlGear::hasType(int type) const
{
    if (type == s_.deviceType)
        return true;
    return s_.deviceType == 255
        && std::find(s_.extraTypes.begin(), s_.extraTypes.end(), type) != s_.extraTypes.end();
}

bool ControlGear::addressedBy(const ForwardFrame& f) const
{
    switch (f.addressing()) {
    case Addressing::Short: return s_.shortAddress && *s_.shortAddress == f.target();
    // Groups are a 16-bit mask, and a group frame matches when the target's bit is set.
    case Addressing::Group: return (s_.groups >> f.target()) & 1;
    case Addressing::Broadcast: return true;
    case Addressing::Reserved:
        // Broadcast to devices without a short address.
        return (f.addressByte() == 0xFC || f.addressByte() == 0xFD) && !s_.shortAddress;
    // Special frames are handled before this function is called, so they never get here.
    case Addressing::Special: break;
    }
    return false;
}

std::optional<std::uint8_t> ControlGear::onForwardFrame(const ForwardFrame& frame, Milliseconds at)
{
    // The fade is advanced first, so a query or a new command sees the level reached when the
    // frame arrived.
    advanceTo(at);
    addressing_.expire(at);

    // Any frame ends a pending configuration command and the device type enable, except the
    // identical repeat that confirms it.
    const bool repeat = pendingConfig_ && *pendingConfig_ == frame.value && at - pendingAt_ <= sendTwiceWindow;
    const int pendingType = pendingEnabledType_;
    const int enabled = enabledType_;
    // Because this runs for every frame, even one addressed to other gear, any frame other than
    // the exact repeat cancels a pending command.
    pendingConfig_.reset();
    enabledType_ = -1;

    if (const auto number = frame.specialNumber()) {
        // INITIALISE and RANDOMISE must also be sent twice; the first copy only becomes pending.
        if (*number == special::Initialise || *number == special::Randomise) {
            if (!repeat) {
                pendingConfig_ = frame.value;
                pendingAt_ = at;
                pendingEnabledType_ = -1;
                return std::nullopt;
            }
        }
        return special(*number, frame.dataByte(), frame.value, at);
    }
    // An unaddressed frame is dropped only here, after the pending state was already cleared
    // above.
    if (!addressedBy(frame))
        return std::nullopt;

    if (!frame.isCommand()) {
        // A direct level frame; 255 stops the fade and keeps the level reached.
        const int level = frame.dataByte();
        if (level != 255)
            fadeTo(level, at);
        else
            fade_.reset(); // MASK stops a running fade at the level reached
        return std::nullopt;
    }

    const int cmd = frame.dataByte();
    // The repeat of an extended command arrives after the first frame has cleared enabledType_, so
    // it takes its type from the pending state.
    const int type = repeat ? pendingType : enabled;
    if (cmd >= 224 && type >= 0) {
        if (!hasType(type))
            return std::nullopt;
        // For types 8 and 1 the command table decides whether a command must be repeated. For
        // other types every extended command below 237 must be.
        const bool byFacts = type == 8 || type == 1;
        const dali::CommandFacts* facts = byFacts ? dali::extendedCommandFacts(type, cmd) : nullptr;
        const bool isConfig = byFacts ? facts && facts->sentTwice : cmd < 237;
        // The type is stored with the pending frame, so the repeat finds it.
        if (isConfig && !repeat) {
            pendingConfig_ = frame.value;
            pendingAt_ = at;
            pendingEnabledType_ = type;
            return std::nullopt;
        }
        return extended(type, cmd, repeat);
    }
    if (needsConfirmation(cmd) && !repeat) {
        pendingConfig_ = frame.value;
        pendingAt_ = at;
        pendingEnabledType_ = -1;
        return std::nullopt;
    }
    return command(cmd, frame.value, at);
}

// The addressing state gets each special frame first; when it takes one, its answer, or no answer,
// is returned as is.
std::optional<std::uint8_t> ControlGear::special(int number, std::uint8_t data, std::uint16_t, Milliseconds at)
{
    std::optional<std::uint8_t> answer;
    if (addressing_.handle(number, data, at, s_.shortAddress, answer))
        return answer;
    switch (number) {
    case special::Dtr0: dtr0_ = data; break;
    case special::Dtr1: dtr1_ = data; break;
    case special::Dtr2: dtr2_ = data; break;
    case special::EnableDeviceType:
        enabledType_ = data;
        break;
    case special::WriteMemoryLocation:
        // A write needs the enable set by command 129, a DTR1 other than 0 (bank 0 is never
        // written) and an existing bank. DTR0 moves on after each write but stops at 255, and the
        // gear answers with the written byte.
        if (writeEnabled_ && dtr1_ != 0) {
            auto bank = s_.memory.find(dtr1_);
            if (bank != s_.memory.end()) {
                bank->second[dtr0_] = data;
                if (dtr0_ < 255)
                    ++dtr0_;
                return data;
            }
        }
        break;
    default: break;
    }
    return std::nullopt;
}

int ControlGear::clampLevel(int level) const
{
    return std::clamp(level, s_.minLevel, s_.maxLevel);
}

// The index is clamped, so out-of-range values use the nearest end of the table.
double ControlGear::fadeTimeSeconds(int fadeTime)
{
    return fadeTimes[std::clamp(fadeTime, 0, 15)];
}

double ControlGear::fadeRateStepsPerSecond(int fadeRate)
{
    // The rate index is clamped to 1..15, so rate 0 acts like rate 1.
    return fadeRates[std::clamp(fadeRate, 1, 15)];
}

// Instant timing gives 0. Otherwise seconds are divided by the speed, with a non-positive speed
// treated as 1. For example, 1.0 s at speed 2 gives 500 ms.
Milliseconds ControlGear::busTime(double seconds) const
{
    if (timing_.instant())
        return Milliseconds{0};
    const double speed = timing_.speed > 0 ? timing_.speed : 1.0;
    return Milliseconds{std::llround(seconds * 1000.0 / speed)};
}

void ControlGear::advanceTo(Milliseconds at)
{
    // The emergency model is advanced on every frame, even when no fade runs.
    if (emergency_)
        emergency_->advanceTo(at);
    if (!fade_)
        return;
    const auto elapsed = (at - fade_->start).count();
    const auto length = fade_->length.count();
    // At the end the level becomes `final`, which can be 0 for a fade to off, rather than `to`.
    if (elapsed >= length) {
        s_.actualLevel = fade_->final;
        fade_.reset();
        return;
    }
    // Integer division rounds towards the starting level: a level is reached when the fade has
    // fully covered it.
    const auto moved = static_cast<std::int64_t>(fade_->to - fade_->from) * std::max<std::int64_t>(elapsed, 0) / length;
    s_.actualLevel = fade_->from + static_cast<int>(moved);
}

void ControlGear::startFade(int from, int to, int final, Milliseconds length, Milliseconds at)
{
    fade_.reset();
    // A zero length, as with instant timing or fade time 0, or a fade to the current level sets
    // the final level at once.
    if (length <= Milliseconds{0} || final == s_.actualLevel) {
        s_.actualLevel = final;
        return;
    }
    // The level jumps to `from` right away; for a lamp that is off this is the minimum level.
    s_.actualLevel = from;
    fade_ = Fade{from, to, final, at, length};
}

void ControlGear::fadeTo(int level, Milliseconds at)
{
    resetState_ = false;
    powerFailure_ = false;
    // Level 0 switches off without a limit error. Any other level is clamped: with min 50, level
    // 20 gives final 50 and sets limitError_.
    const int final = level == 0 ? 0 : clampLevel(level);
    limitError_ = level != 0 && final != level;
    // A lamp that is off lights at the min level and fades from there; a fade to off runs down
    // to the min level and switches off at its end.
    const int from = s_.actualLevel > 0 ? s_.actualLevel : s_.minLevel;
    const int to = final > 0 ? final : s_.minLevel;
    startFade(from, to, final, busTime(fadeTimeSeconds(s_.fadeTime)), at);
}

// The step count is the rate times 0.2 s, at least 1. For example, fade rate 7 gives 44.7 * 0.2 =
// 8 steps. From level 250 with max 254 the target is 254, reached in 0.2 * 4 / 8 = 0.1 s.
void ControlGear::run(int direction, Milliseconds at)
{
    resetState_ = false;
    powerFailure_ = false;
    limitError_ = false;
    const int level = s_.actualLevel;
    const double rate = fadeRateStepsPerSecond(s_.fadeRate);
    const int steps = std::max(1, static_cast<int>(rate * upDownSeconds));
    const int target = direction > 0 ? std::min(level + steps, s_.maxLevel) : std::max(level - steps, s_.minLevel);
    // The level moves at the fade rate; it stops early at the max or min level.
    const double seconds = upDownSeconds * std::abs(target - level) / steps;
    startFade(level, target, target, busTime(seconds), at);
}

// Takes effect at once and cancels any fade. Level 0 is off and never counts as a limit error.
void ControlGear::setLevel(int level)
{
    fade_.reset();
    resetState_ = false;
    powerFailure_ = false;
    if (level == 0) {
        s_.actualLevel = 0;
        limitError_ = false;
        return;
    }
    const int clamped = clampLevel(level);
    limitError_ = clamped != level;
    s_.actualLevel = clamped;
}

std::optional<std::uint8_t> ControlGear::command(int cmd, std::uint16_t, Milliseconds at)
{
    // The memory write enable survives only commands 129 and 197; any other standard command
    // clears it. Special frames never reach this line, so DTR and write frames keep it.
    writeEnabled_ = writeEnabled_ && (cmd == 129 || cmd == 197);
    int& level = s_.actualLevel;
    switch (cmd) {
    case 0: setLevel(0); return std::nullopt;
    // UP and DOWN have no effect on a lamp that is off.
    case 1: if (level > 0) run(+1, at); return std::nullopt;
    case 2: if (level > 0) run(-1, at); return std::nullopt;
    case 3: if (level > 0 && level < s_.maxLevel) setLevel(level + 1); return std::nullopt;
    case 4: if (level > s_.minLevel) setLevel(level - 1); return std::nullopt;
    case 5: setLevel(s_.maxLevel); return std::nullopt;
    case 6: setLevel(s_.minLevel); return std::nullopt;
    // Stepping down from the minimum switches off, and stepping up from off starts at the minimum.
    case 7: setLevel(level <= s_.minLevel ? 0 : level - 1); return std::nullopt;
    case 8: setLevel(level == 0 ? s_.minLevel : std::min(level + 1, s_.maxLevel)); return std::nullopt;
    default: break;
    }
    if (cmd >= 16 && cmd <= 31) {
        const int scene = s_.scenes[cmd - 16];
        // Scene value 255 means the gear is not in that scene, so the command is ignored. A stored
        // colour temperature applies only to tunable white gear and is clamped to the current
        // limits.
        if (scene != 255) {
            fadeTo(scene, at);
            const int tc = s_.colour.scenes[static_cast<std::size_t>(cmd - 16)];
            if (tunableWhite() && tc != ControlGearSettings::ColourTemperature::Mask)
                s_.colour.current = std::clamp(tc, s_.colour.coolest, s_.colour.warmest);
        }
        return std::nullopt;
    }
    // Reaching this point means the command has already been confirmed by its repeat.
    if (needsConfirmation(cmd)) {
        configure(cmd);
        return std::nullopt;
    }
    if (cmd >= 144)
        return query(cmd);
    return std::nullopt;
}

// Restores the default levels, fade values, scenes, groups and colour limits, and resets the
// addressing state. The physical minimum is read first because it becomes the new minimum level.
// The short address and the memory banks are not touched. resetState_ stays set until the next
// level change.
void ControlGear::reset()
{
    const auto physMin = s_.physicalMinLevel;
    fade_.reset();
    s_.actualLevel = 254;
    s_.powerOnLevel = 254;
    s_.systemFailureLevel = 254;
    s_.minLevel = physMin;
    s_.maxLevel = 254;
    s_.fadeTime = 0;
    s_.fadeRate = 7;
    s_.scenes.fill(255);
    s_.groups = 0;
    s_.dimmingCurve = 0;
    s_.colour.coolest = s_.colour.physicalCoolest;
    s_.colour.warmest = s_.colour.physicalWarmest;
    s_.colour.powerOn = ControlGearSettings::ColourTemperature::Mask;
    s_.colour.systemFailure = ControlGearSettings::ColourTemperature::Mask;
    s_.colour.scenes = ControlGearSettings::ColourTemperature::maskedScenes();
    temporaryTc_ = ControlGearSettings::ColourTemperature::Mask;
    tcOutOfRange_ = false;
    addressing_.reset();
    resetState_ = true;
    limitError_ = false;
}

void ControlGear::configure(int cmd)
{
    // DTR0 is read once here, so command 33, which writes DTR0, does not affect this value.
    const int v = dtr0_;
    switch (cmd) {
    case 32: reset(); return;
    case 33: dtr0_ = static_cast<std::uint8_t>(s_.actualLevel); return;
    case 42:
        // The new maximum is kept between the minimum and 254. The current level and every point
        // of a running fade are lowered to it.
        s_.maxLevel = std::clamp(v, s_.minLevel, 254);
        if (s_.actualLevel > s_.maxLevel)
            s_.actualLevel = s_.maxLevel;
        if (fade_) {
            fade_->from = std::min(fade_->from, s_.maxLevel);
            fade_->to = std::min(fade_->to, s_.maxLevel);
            fade_->final = std::min(fade_->final, s_.maxLevel);
        }
        return;
    case 43:
        // The new minimum is kept between the physical minimum and the maximum. A lamp that is off
        // stays off, and a fade to off still ends at 0.
        s_.minLevel = std::clamp(v, s_.physicalMinLevel, s_.maxLevel);
        if (s_.actualLevel > 0 && s_.actualLevel < s_.minLevel)
            s_.actualLevel = s_.minLevel;
        if (fade_) {
            fade_->from = std::max(fade_->from, s_.minLevel);
            fade_->to = std::max(fade_->to, s_.minLevel);
            if (fade_->final > 0)
                fade_->final = std::max(fade_->final, s_.minLevel);
        }
        return;
    case 44:
        // Storing the level also stores a pending temporary colour temperature into the matching
        // colour slot, for tunable white gear.
        s_.systemFailureLevel = v;
        storeTemporaryColour(s_.colour.systemFailure);
        return;
    case 45:
        s_.powerOnLevel = v;
        storeTemporaryColour(s_.colour.powerOn);
        return;
    case 46: s_.fadeTime = std::min(v, 15); return;
    case 47: s_.fadeRate = std::clamp(v, 1, 15); return;
    // 0xFF removes the short address. An odd value below 128 sets it to value >> 1, so 0x0B gives
    // 5. Any other value is ignored.
    case 128:
        if (v == 0xFF)
            s_.shortAddress.reset();
        else if ((v & 0x81) == 0x01)
            s_.shortAddress = v >> 1;
        return;
    case 129: writeEnabled_ = true; return;
    default: break;
    }
    // Storing a scene also stores a pending temporary colour for it. Storing 255 removes the scene
    // and masks its colour.
    if (cmd >= 64 && cmd <= 79) {
        s_.scenes[cmd - 64] = v;
        auto& colour = s_.colour.scenes[static_cast<std::size_t>(cmd - 64)];
        storeTemporaryColour(colour);
        if (v == 255)
            colour = ControlGearSettings::ColourTemperature::Mask;
    } else if (cmd >= 80 && cmd <= 95) {
        s_.scenes[cmd - 80] = 255;
        s_.colour.scenes[static_cast<std::size_t>(cmd - 80)] = ControlGearSettings::ColourTemperature::Mask;
    }
    else if (cmd >= 96 && cmd <= 111)
        s_.groups |= std::uint16_t(1u << (cmd - 96));
    else if (cmd >= 112 && cmd <= 127)
        s_.groups &= std::uint16_t(~(1u << (cmd - 112)));
}

// nextTypeIndex_ is reset by every other query, so a run of 167 queries lists the extra types in
// order and then answers 0xFE.
std::optional<std::uint8_t> ControlGear::query(int cmd)
{
    auto byte = [](int v) { return std::optional<std::uint8_t>(static_cast<std::uint8_t>(v)); };
    if (cmd != 167)
        nextTypeIndex_ = 0;
    switch (cmd) {
    case 144: return status();
    case 145: return 0xFF;
    case 146: return yes(s_.lampFailure);
    case 147: return yes(s_.actualLevel > 0);
    case 148: return yes(limitError_);
    case 149: return yes(resetState_);
    case 150: return yes(!s_.shortAddress);
    case 151: return byte(s_.versionNumber);
    case 152: return dtr0_;
    case 153:
        return byte(s_.deviceType);
    case 154: return byte(s_.physicalMinLevel);
    case 155: return yes(powerFailure_);
    case 156: return dtr1_;
    case 157: return dtr2_;
    case 158: return 0;
    case 159: {
        const int t = s_.deviceType;
        return byte(t == 2 || t == 3 || t == 4 || t == 6 ? t : 0);
    }
    case 160:
        // The level queries and the scene queries save their colour temperature in reportTc_.
        // colourValue with selector 226 reads it back later, so that read must follow the matching
        // level query.
        reportTc_ = s_.colour.current;
        return byte(s_.actualLevel);
    case 161: return byte(s_.maxLevel);
    case 162: return byte(s_.minLevel);
    case 163:
        reportTc_ = s_.colour.powerOn;
        return byte(s_.powerOnLevel);
    case 164:
        reportTc_ = s_.colour.systemFailure;
        return byte(s_.systemFailureLevel);
    // Fade time goes in the high nibble and rate in the low one: time 3 and rate 7 give 0x37.
    case 165: return byte((s_.fadeTime << 4) | (s_.fadeRate & 0x0F));
    case 167:
        if (s_.deviceType != 255)
            return std::nullopt;
        if (nextTypeIndex_ < s_.extraTypes.size())
            return byte(s_.extraTypes[nextTypeIndex_++]);
        return 0xFE;
    case 168: return 0;
    case 192: return byte(s_.groups & 0xFF);
    case 193: return byte(s_.groups >> 8);
    case 194: return byte((addressing_.randomAddress() >> 16) & 0xFF);
    case 195: return byte((addressing_.randomAddress() >> 8) & 0xFF);
    case 196: return byte(addressing_.randomAddress() & 0xFF);
    case 197: return readMemory();
    default: break;
    }
    if (cmd >= 176 && cmd <= 191) {
        reportTc_ = s_.colour.scenes[static_cast<std::size_t>(cmd - 176)];
        return byte(s_.scenes[cmd - 176]);
    }
    return std::nullopt;
}

// No answer when DTR1 names a missing bank, or when DTR0 is beyond the last location stored at
// location 0. A location that was never set reads 0. DTR0 moves on after each read but stops at
// 255.
std::optional<std::uint8_t> ControlGear::readMemory()
{
    const auto bank = s_.memory.find(dtr1_);
    if (bank == s_.memory.end())
        return std::nullopt;
    const auto last = bank->second.find(0);
    const int lastLocation = last != bank->second.end() ? last->second : 0;
    if (dtr0_ > lastLocation)
        return std::nullopt;
    const auto cell = bank->second.find(dtr0_);
    const int value = cell != bank->second.end() ? cell->second : 0;
    if (dtr0_ < 255)
        ++dtr0_;
    return static_cast<std::uint8_t>(value);
}

// Writing past the recorded last location raises location 0 to it: writing location 30 where
// location 0 holds 26 makes it 30. A missing bank is created.
void ControlGear::setMemory(int bank, int location, std::uint8_t value)
{
    auto& cells = s_.memory[bank];
    cells[location] = value;
    if (location != 0 && cells[0] < location)
        cells[0] = location;
}

std::optional<std::uint8_t> ControlGear::extended(int type, int cmd, bool)
{
    auto byte = [](int v) { return std::optional<std::uint8_t>(static_cast<std::uint8_t>(v)); };
    // Any extended command 255 for a type the gear has answers 1, before the per-type tables.
    if (cmd == 255)
        return 1; // extended version number
    switch (type) {
    case 4:
        switch (cmd) {
        // The dimming curve accepts only 0 or 1 from DTR0; other values are ignored.
        case 225: if (dtr0_ <= 1) s_.dimmingCurve = dtr0_; return std::nullopt;
        case 238: return byte(s_.dimmingCurve);
        case 246: return byte(s_.rmsLoadCurrent);
        case 248: return byte(s_.loadRating);
        default: return std::nullopt;
        }
    case 5:
        switch (cmd) {
        case 224: s_.outputRange = 1; return std::nullopt;
        case 225: s_.outputRange = 0; return std::nullopt;
        case 229: if (dtr0_ <= 1) s_.dimmingCurve = dtr0_; return std::nullopt;
        case 238: return byte(s_.dimmingCurve);
        case 239: return byte(s_.actualLevel);
        default: return std::nullopt;
        }
    case 6:
        switch (cmd) {
        case 227: if (dtr0_ <= 1) s_.dimmingCurve = dtr0_; return std::nullopt;
        case 238: return byte(s_.dimmingCurve);
        case 240: return 0x01;
        case 243: return byte(s_.lampFailure ? 0x02 : 0x00);
        default: return std::nullopt;
        }
    case 8: return colourCommand(cmd);
    // Type 1 commands go to the emergency model with both DTRs, and get no answer when there is no
    // model.
    case 1: return emergency_ ? emergency_->command(cmd, dtr0_, dtr1_) : std::nullopt;
    default: break;
    }
    return std::nullopt;
}

std::optional<std::uint8_t> ControlGear::colourCommand(int cmd)
{
    using Tc = ControlGearSettings::ColourTemperature;
    auto& c = s_.colour;
    switch (cmd) {
    case 226: // ACTIVATE
        // ACTIVATE applies a pending temporary value clamped to the limits, and records whether
        // clamping changed it; command 248 reports that flag.
        if (temporaryTc_ != Tc::Mask) {
            c.current = std::clamp(temporaryTc_, c.coolest, c.warmest);
            tcOutOfRange_ = c.current != temporaryTc_;
            temporaryTc_ = Tc::Mask;
        }
        return std::nullopt;
    case 231: { // SET TEMPORARY COLOUR TEMPERATURE
        // The 16-bit value comes from DTR1 (high byte) and DTR0 (low byte); 0 clears the temporary
        // value.
        const int mirek = (dtr1_ << 8) | dtr0_;
        temporaryTc_ = mirek == 0 ? Tc::Mask : mirek;
        return std::nullopt;
    }
    case 232: c.current = std::max(c.current - 1, c.coolest); return std::nullopt; // STEP COOLER
    case 233: c.current = std::min(c.current + 1, c.warmest); return std::nullopt; // STEP WARMER
    // DTR2 picks which limit storeColourLimit sets.
    case 242: storeColourLimit(dtr2_, (dtr1_ << 8) | dtr0_); return std::nullopt;
    case 247: return 0x00;
    case 248: return static_cast<std::uint8_t>(0x20 | (tcOutOfRange_ ? 0x02 : 0x00));
    case 249: return 0x02; // Tc capable only
    case 250: return colourValue(dtr0_);
    default: return std::nullopt;
    }
}

// A 16-bit answer comes in two parts: the low byte goes into DTR0 and the high byte is the answer,
// so a reader then queries DTR0. An unknown selector gives Mask.
std::optional<std::uint8_t> ControlGear::colourValue(int selector)
{
    const auto& c = s_.colour;
    const int value = [&] {
        switch (selector) {
        case 2: return c.current;
        case 128: return c.coolest;
        case 129: return c.physicalCoolest;
        case 130: return c.warmest;
        case 131: return c.physicalWarmest;
        case 194: return temporaryTc_;
        case 226: return reportTc_;
        default: return int(ControlGearSettings::ColourTemperature::Mask);
        }
    }();
    dtr0_ = static_cast<std::uint8_t>(value & 0xFF);
    return static_cast<std::uint8_t>(value >> 8);
}

void ControlGear::storeColourLimit(int which, int mirek)
{
    auto& c = s_.colour;
    // 0 and Mask never change a limit.
    if (mirek == 0 || mirek == ControlGearSettings::ColourTemperature::Mask)
        return;
    switch (which) {
    case 0: // coolest, inside the physical range; pushes the warmest along
        c.coolest = std::clamp(mirek, c.physicalCoolest, c.physicalWarmest);
        c.warmest = std::max(c.warmest, c.coolest);
        break;
    case 1: // warmest
        c.warmest = std::clamp(mirek, c.physicalCoolest, c.physicalWarmest);
        c.coolest = std::min(c.coolest, c.warmest);
        break;
    case 2: // physical coolest
        c.physicalCoolest = std::min(mirek, c.physicalWarmest);
        c.coolest = std::clamp(c.coolest, c.physicalCoolest, c.physicalWarmest);
        c.warmest = std::max(c.warmest, c.coolest);
        break;
    case 3: // physical warmest
        c.physicalWarmest = std::max(mirek, c.physicalCoolest);
        c.warmest = std::clamp(c.warmest, c.physicalCoolest, c.physicalWarmest);
        c.coolest = std::min(c.coolest, c.warmest);
        break;
    default: return;
    }
    // Every branch keeps coolest at or below warmest, and the current value is then pulled inside
    // the new limits.
    c.current = std::clamp(c.current, c.coolest, c.warmest);
}

// A pending temporary colour is used at most once: it moves into the slot and is cleared. Gear
// that is not tunable white leaves the slot untouched.
void ControlGear::storeTemporaryColour(int& slot)
{
    if (!tunableWhite() || temporaryTc_ == ControlGearSettings::ColourTemperature::Mask)
        return;
    slot = temporaryTc_;
    temporaryTc_ = ControlGearSettings::ColourTemperature::Mask;
}

QString ControlGear::setState(const QString& key, const QString& value)
{
    bool ok = false;
    // A value with a 0x prefix is parsed as hex, any other value as decimal; `ok` stays false for
    // non-numbers.
    const int n = value.startsWith(QStringLiteral("0x"), Qt::CaseInsensitive) ? value.mid(2).toInt(&ok, 16) : value.toInt(&ok);
    // Emergency keys go first, whatever the value, when the gear has an emergency model.
    if (emergency_ && EmergencyModel::handles(key))
        return emergency_->setState(key, value);
    if (key == QStringLiteral("lampFailure") && (value == QStringLiteral("true") || value == QStringLiteral("false"))) {
        s_.lampFailure = value == QStringLiteral("true");
    } else if (key == QStringLiteral("actualLevel") && ok && n >= 0 && n <= 254) {
        fade_.reset();
        s_.actualLevel = n;
    } else if (key == QStringLiteral("shortAddress") && value == QStringLiteral("none")) {
        s_.shortAddress.reset();
    } else if (key == QStringLiteral("shortAddress") && ok && n >= 0 && n <= 63) {
        s_.shortAddress = n;
    } else if (key == QStringLiteral("randomAddress") && ok && n >= 0 && n <= 0xFFFFFF) {
        addressing_.setRandomAddress(static_cast<std::uint32_t>(n));
    } else if (const DiagnosticsKey* diag = findDiagnosticsKey(key)) {
        if (!s_.memory.count(diag->bank))
            return QStringLiteral("gear state: %1 needs the diagnostics banks (scenario key \"diagnostics\")").arg(key);
        if (!ok)
            return QStringLiteral("gear state: %1 takes a number").arg(key);
        return setDiagnosticsValue(s_.memory, *diag, n);
    } else {
        return QStringLiteral("gear state: lampFailure=true|false, actualLevel=0..254, shortAddress=0..63|none, "
                              "randomAddress=0..0xFFFFFF, or a diagnostics key (operatingTime, thermalShutdownCounter, "
                              "lightOnTime, ...)");
    }
    // An empty string means the value was applied; any other result is an error message.
    return {};
}

QJsonObject ControlGear::state() const
{
    QJsonObject o;
    o[QStringLiteral("kind")] = kind();
    o[QStringLiteral("deviceType")] = s_.deviceType;
    if (!s_.extraTypes.empty()) {
        QJsonArray types;
        for (int t : s_.extraTypes)
            types.append(t);
        o[QStringLiteral("types")] = types;
    }
    o[QStringLiteral("shortAddress")] = s_.shortAddress ? QJsonValue(*s_.shortAddress) : QJsonValue();
    // Always six hex digits in upper case, with a lower-case 0x prefix, such as 0x00AB12.
    o[QStringLiteral("randomAddress")] = QStringLiteral("0x%1").arg(addressing_.randomAddress(), 6, 16, QLatin1Char('0')).toUpper().replace(QStringLiteral("0X"), QStringLiteral("0x"));
    o[QStringLiteral("actualLevel")] = s_.actualLevel;
    o[QStringLiteral("minLevel")] = s_.minLevel;
    o[QStringLiteral("maxLevel")] = s_.maxLevel;
    o[QStringLiteral("physicalMinLevel")] = s_.physicalMinLevel;
    o[QStringLiteral("powerOnLevel")] = s_.powerOnLevel;
    o[QStringLiteral("systemFailureLevel")] = s_.systemFailureLevel;
    o[QStringLiteral("fadeTime")] = s_.fadeTime;
    o[QStringLiteral("fadeRate")] = s_.fadeRate;
    QJsonArray groups;
    for (int g = 0; g < 16; ++g)
        if ((s_.groups >> g) & 1)
            groups.append(g);
    o[QStringLiteral("groups")] = groups;
    QJsonArray scenes;
    for (int v : s_.scenes)
        scenes.append(v);
    o[QStringLiteral("scenes")] = scenes;
    o[QStringLiteral("status")] = status();
    o[QStringLiteral("dimmingCurve")] = s_.dimmingCurve;
    o[QStringLiteral("lampFailure")] = s_.lampFailure;
    if (tunableWhite()) {
        const auto& c = s_.colour;
        auto value = [](int mirek) {
            // Mask colour values are written as JSON null.
            return mirek == ControlGearSettings::ColourTemperature::Mask ? QJsonValue() : QJsonValue(mirek);
        };
        QJsonObject tc;
        tc[QStringLiteral("physicalCoolest")] = c.physicalCoolest;
        tc[QStringLiteral("physicalWarmest")] = c.physicalWarmest;
        tc[QStringLiteral("coolest")] = c.coolest;
        tc[QStringLiteral("warmest")] = c.warmest;
        tc[QStringLiteral("current")] = c.current;
        tc[QStringLiteral("powerOn")] = value(c.powerOn);
        tc[QStringLiteral("systemFailure")] = value(c.systemFailure);
        QJsonArray scenes;
        for (int v : c.scenes)
            scenes.append(value(v));
        tc[QStringLiteral("scenes")] = scenes;
        o[QStringLiteral("colourTemperature")] = tc;
    }
    if (emergency_)
        o[QStringLiteral("emergency")] = emergency_->state();
    o[QStringLiteral("dtr0")] = dtr0_;
    o[QStringLiteral("dtr1")] = dtr1_;
    o[QStringLiteral("dtr2")] = dtr2_;
    return o;
}

} // namespace brisa::sim

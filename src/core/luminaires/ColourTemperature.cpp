/*
 * Reads and writes, in mirek, the colour temperature of one DALI gear of device type 8 through a
 * DaliChannel. Static builders turn each operation into a list of 16-bit forward frames, with the
 * enable-device-type-8 frame before each colour command. send and sendGroup pass these to the bus
 * only in the TCP, RTU and USB modes. fetchCapable, fetchValue and fetchLevelColour are coroutine
 * procedures that retry up to the attempt count; read and addReadSteps chain them into a
 * StepSequence whose first step decides, through tunable(), whether the others query anything.
 * Writes chain group sends through a shared ok flag, so nothing more is sent after the first
 * failure.
 */
#include "core/luminaires/ColourTemperature.h"

#include "core/dali/CommandFacts.h"
#include "core/dali/DaliChannel.h"
#include "core/dali/DaliFrames.h"
#include "core/link/RegisterAccess.h"
#include "core/luminaires/GearWrite.h"
#include "core/luminaires/StepSequence.h"
#include "core/procedure/BlockingDriver.h"

#include <algorithm>
#include <cmath>

namespace brisa::luminaires {

namespace {

namespace cmd = dali::cmd;

// Passed with EnableDeviceTypeX before each colour command, and used to look up the command facts.
constexpr int DeviceType = 8;
// Colour control commands (their names and sent-twice rules are in the command facts).
constexpr int Activate = 226;
constexpr int SetTemporaryTc = 231;
constexpr int StepCooler = 232;
constexpr int StepWarmer = 233;
constexpr int StoreTcLimit = 242;
constexpr int QueryColourTypeFeatures = 249;
constexpr int QueryColourValue = 250;
// Mask applied to the features query's answer; fetchCapable reads the set bit as colour
// temperature support.
constexpr int TcCapableBit = 0x02;

void append(std::vector<std::uint16_t>& to, const std::vector<std::uint16_t>& frames)
{
    to.insert(to.end(), frames.begin(), frames.end());
}

// The mirek value goes through DTR1 (high byte) and DTR0 (low byte) before SetTemporaryTc takes
// it; 370 mirek gives DTR1 1 and DTR0 114.
std::vector<std::uint16_t> temporaryFrames(int address, int mirek)
{
    std::vector<std::uint16_t> frames = {dali::SetDtr1Frame((mirek >> 8) & 0xFF), dali::SetDtr0Frame(mirek & 0xFF)};
    append(frames, ColourTemperature::commandFrames(address, SetTemporaryTc));
    return frames;
}

// A target is written only when present and within 1..MaxMirek.
bool storable(const std::optional<int>& mirek) { return mirek && *mirek >= 1 && *mirek <= MaxMirek; }

} // namespace

std::optional<int> kelvinFromMirek(int mirek)
{
    if (mirek < 1 || mirek > MaxMirek)
        return std::nullopt;
    // Mirek and kelvin are reciprocals scaled by one million: 250 mirek gives 4000 K.
    return static_cast<int>(std::lround(1'000'000.0 / mirek));
}

std::optional<int> mirekFromKelvin(int kelvin)
{
    if (kelvin <= 0)
        return std::nullopt;
    // Rounding comes before the range check: 2700 K gives 370.37, kept as 370. A very high kelvin
    // rounds to 0 and a very low one exceeds MaxMirek, and both are refused.
    const long mirek = std::lround(1'000'000.0 / kelvin);
    if (mirek < 1 || mirek > MaxMirek)
        return std::nullopt;
    return static_cast<int>(mirek);
}

QString kelvinText(std::optional<int> mirek)
{
    if (!mirek)
        return QStringLiteral("--");
    // The mask value is checked before conversion, so it shows as text saying the value is not set
    // rather than as a number or "--".
    if (*mirek == MirekMask)
        return QStringLiteral("не задана");
    const auto kelvin = kelvinFromMirek(*mirek);
    return kelvin ? QStringLiteral("%1 K").arg(*kelvin) : QStringLiteral("--");
}

ColourField parseColourField(const QString& text, std::pair<int, int> range)
{
    const QString t = text.trimmed();
    if (t.isEmpty() || t == QLatin1String("--"))
        return {};
    // range holds mirek as (coolest, warmest); the larger mirek is the warmer, lower kelvin, so
    // each kelvin bound in the message comes from the opposite end.
    const int warm = kelvinFromMirek(range.second).value_or(0);
    const int cool = kelvinFromMirek(range.first).value_or(0);
    ColourField f;
    bool number = false;
    const int kelvin = t.toInt(&number);
    // Text that is not an integer, or a kelvin outside the mirek scale, leaves no mirek and fails
    // in the same way as an out-of-range value.
    f.mirek = number ? mirekFromKelvin(kelvin) : std::nullopt;
    if (!f.mirek || *f.mirek < range.first || *f.mirek > range.second) {
        f.ok = false;
        f.mirek.reset();
        f.problem = QStringLiteral("Введите цветовую температуру от %1 до %2 K").arg(warm).arg(cool);
    }
    return f;
}

std::optional<std::pair<int, int>> TcReading::range() const
{
    const auto valid = [](const std::optional<int>& v) { return v && *v >= 1 && *v <= MaxMirek; };
    // The configured limits are preferred. When either is missing, out of scale or reversed, the
    // physical limits are used; with neither pair valid there is no range.
    if (valid(coolest) && valid(warmest) && *coolest <= *warmest)
        return std::pair{*coolest, *warmest};
    if (valid(physicalCoolest) && valid(physicalWarmest) && *physicalCoolest <= *physicalWarmest)
        return std::pair{*physicalCoolest, *physicalWarmest};
    return std::nullopt;
}

bool TcTargets::empty() const
{
    // True when no target passes storable, so addWriteSteps could add no step whatever the levels.
    return !storable(current) && !storable(powerOn) && !storable(systemFailure)
        && std::none_of(scenes.begin(), scenes.end(), storable);
}

ColourTemperature::ColourTemperature(DaliChannel& channel, int address, int attempts)
    : channel_(channel), runner_(channel), address_(address), attempts_(std::clamp(attempts, 1, 10))
{
}

std::vector<std::uint16_t> ColourTemperature::commandFrames(int address, int number)
{
    std::vector<std::uint16_t> frames = {dali::SpecialCommandFrame(cmd::EnableDeviceTypeX, DeviceType),
                                         dali::CommandToAddress(address, number)};
    const dali::CommandFacts* facts = dali::extendedCommandFacts(DeviceType, number);
    // A command the facts mark as sent twice gets its command frame repeated; a command without
    // facts is sent once.
    if (facts && facts->sentTwice)
        frames.push_back(frames.back());
    return frames;
}

std::vector<std::uint16_t> ColourTemperature::activateFrames(int address, int mirek)
{
    std::vector<std::uint16_t> frames = temporaryFrames(address, mirek);
    append(frames, commandFrames(address, Activate));
    return frames;
}

std::vector<std::uint16_t> ColourTemperature::limitFrames(int address, TcLimit limit, int mirek)
{
    // DTR2 selects which limit StoreTcLimit stores, while the mirek goes through DTR1 and DTR0 as
    // for a temporary value.
    std::vector<std::uint16_t> frames = {dali::SetDtr1Frame((mirek >> 8) & 0xFF), dali::SetDtr0Frame(mirek & 0xFF),
                                         dali::SetDtr2Frame(static_cast<int>(limit))};
    append(frames, commandFrames(address, StoreTcLimit));
    return frames;
}

std::vector<std::uint16_t> ColourTemperature::storeWithLevelFrames(int address, int mirek, int storeCommand, int level)
{
    // Order matters: DTR0 first carries the colour's low byte for SetTemporaryTc, and only then is
    // loaded with the level that the store command takes.
    std::vector<std::uint16_t> frames = temporaryFrames(address, mirek);
    const std::uint16_t store = dali::CommandToAddress(address, storeCommand);
    // The store command is put in twice in a row, as a DALI configuration command must be to take
    // effect.
    append(frames, {dali::SetDtr0Frame(level), store, store});
    return frames;
}

std::vector<std::uint16_t> ColourTemperature::stepFrames(int address, bool cooler)
{
    return commandFrames(address, cooler ? StepCooler : StepWarmer);
}

bool ColourTemperature::gateway() const
{
    const ConnectionMode m = channel_.registers().mode();
    // Only these modes reach a DALI bus; in the others every send and fetch here does nothing and
    // reports failure or no value.
    return m == ConnectionMode::Tcp || m == ConnectionMode::Rtu || m == ConnectionMode::Usb;
}

bool ColourTemperature::send(const std::vector<std::uint16_t>& frames)
{
    return gateway() && sendFrames(channel_, frames);
}

procedure::Procedure ColourTemperature::sendGroup(std::vector<std::uint16_t> frames, bool& sent)
{
    // Reset first, so an early return outside the gateway modes reports the group as not sent.
    sent = false;
    if (!gateway())
        co_return;
    const DaliReply reply = co_await procedure::ask(procedure::Exchange::group(std::move(frames)));
    // Any reply other than Sent, such as a refusal or a cancelled exchange, counts as not sent.
    sent = reply.kind() == DaliReply::Kind::Sent;
}

std::optional<bool> ColourTemperature::readCapable()
{
    std::optional<bool> capable;
    procedure::runOnChannel(channel_, fetchCapable(capable));
    return capable;
}

procedure::Procedure ColourTemperature::fetchCapable(std::optional<bool>& into, bool* failed)
{
    using procedure::ask;
    using procedure::Exchange;
    into.reset();
    if (failed)
        *failed = true; // until the gear answers or is heard to stay silent
    // Each attempt sends the enable frame again, since it applies only to the command that
    // directly follows it.
    for (int i = 0; i < attempts_ && gateway(); ++i) {
        bool sent = false;
        std::vector<std::uint16_t> enable{dali::SpecialCommandFrame(cmd::EnableDeviceTypeX, DeviceType)};
        co_await sendGroup(std::move(enable), sent);
        // If the enable frame could not be sent, no query follows and failed stays true.
        if (!sent)
            co_return;
        const DaliReply features = co_await ask(Exchange::queryOnce(address_, QueryColourTypeFeatures));
        if (features.answered()) {
            // Any answer settles the question, whether the bit is set or not.
            into = (*features.value() & TcCapableBit) != 0;
            if (failed)
                *failed = false;
            co_return;
        }
        // Silence means the gear was reached and said nothing, so the readout has not failed even
        // though capable stays unknown; replies other than Cancelled and NoAnswer try again.
        if (features.kind() == DaliReply::Kind::NoAnswer && failed)
            *failed = false;
        // Gear without device type 8 (a multi-type luminaire of other types) never answers the
        // features query: asking again on every readout would only cost time. A failed exchange
        // (link, busy gateway) is asked again; silence is taken once, as "not known".
        if (features.kind() == DaliReply::Kind::Cancelled || features.kind() == DaliReply::Kind::NoAnswer)
            co_return;
    }
}

std::optional<int> ColourTemperature::readValue(TcSelector selector)
{
    std::optional<int> value;
    procedure::runOnChannel(channel_, fetchValue(selector, value));
    return value;
}

procedure::Procedure ColourTemperature::valuePass(TcSelector selector, std::optional<int>& into, bool& stop)
{
    using procedure::ask;
    using procedure::Exchange;
    // stop starts true so that every early exit ends the retries; only a missing answer clears it.
    stop = true;
    bool sent = false;
    // DTR0 selects which colour value the query reports, and the enable frame must directly
    // precede the device-type-8 query.
    std::vector<std::uint16_t> select{dali::SetDtr0Frame(static_cast<int>(selector)),
                                      dali::SpecialCommandFrame(cmd::EnableDeviceTypeX, DeviceType)};
    co_await sendGroup(std::move(select), sent);
    if (!sent)
        co_return;
    // The query's answer is taken as the high byte, and the DTR0 content queried next as the low
    // byte.
    const DaliReply high = co_await ask(Exchange::queryOnce(address_, QueryColourValue));
    if (high.kind() == DaliReply::Kind::Cancelled)
        co_return;
    if (!high.answered()) {
        stop = false; // another pass
        co_return;
    }
    // For example, high 1 and low 114 give 370 mirek. When DTR0 gets no answer, stop is cleared
    // unless the exchange was cancelled, so the next pass selects and queries again from the
    // start.
    const DaliReply low = co_await ask(Exchange::queryDtr(address_, 0));
    if (low.answered())
        into = (*high.value() << 8) | *low.value();
    else
        stop = low.kind() == DaliReply::Kind::Cancelled;
}

procedure::Procedure ColourTemperature::fetchValue(TcSelector selector, std::optional<int>& into)
{
    into.reset();
    // into was reset, so if no attempt succeeds the value stays unknown.
    for (int i = 0; i < attempts_ && gateway(); ++i) {
        bool stop = false;
        co_await valuePass(selector, into, stop);
        if (stop)
            co_return;
    }
}

std::optional<int> ColourTemperature::readLevelColour(int levelQuery)
{
    std::optional<int> colour;
    procedure::runOnChannel(channel_, fetchLevelColour(levelQuery, colour));
    return colour;
}

procedure::Procedure ColourTemperature::fetchLevelColour(int levelQuery, std::optional<int>& into)
{
    into.reset();
    for (int i = 0; i < attempts_ && gateway(); ++i) {
        // Unlike in fetchCapable, silence to the level query is retried like any other unanswered
        // reply, up to the attempt count.
        const DaliReply level = co_await procedure::ask(procedure::Exchange::queryOnce(address_, levelQuery));
        if (level.kind() == DaliReply::Kind::Cancelled)
            co_return;
        if (!level.answered())
            continue;
        // one pass of the value read: a retry starts again with the level query
        bool stop = false;
        co_await valuePass(TcSelector::Report, into, stop);
        if (stop)
            co_return;
    }
}

procedure::Procedure ColourTemperature::readStep(TcReading& into, std::optional<int> TcReading::*member,
                                                 TcSelector selector)
{
    // Nothing is queried unless into.tunable() holds when the step runs, which is after the
    // capability step that addReadSteps adds first.
    if (into.tunable())
        co_await fetchValue(selector, into.*member);
}

procedure::Procedure ColourTemperature::levelColourStep(TcReading& into, std::optional<int>* colour, int levelQuery)
{
    if (into.tunable())
        co_await fetchLevelColour(levelQuery, *colour);
}

void ColourTemperature::addReadSteps(StepSequence& steps, TcReading& into)
{
    // Capability comes first because every later step checks tunable() on the same reading; all
    // steps keep a reference to into, which must outlive the sequence.
    steps.addProcedure([this, &into] { return fetchCapable(into.capable); });
    const std::pair<TcSelector, std::optional<int> TcReading::*> values[] = {
        {TcSelector::Current, &TcReading::current},
        {TcSelector::PhysicalCoolest, &TcReading::physicalCoolest},
        {TcSelector::PhysicalWarmest, &TcReading::physicalWarmest},
        {TcSelector::Coolest, &TcReading::coolest},
        {TcSelector::Warmest, &TcReading::warmest},
    };
    for (const auto& [selector, member] : values)
        steps.addProcedure(
            [this, &into, selector = selector, member = member] { return readStep(into, member, selector); });
    steps.addProcedure([this, &into] { return levelColourStep(into, &into.powerOn, cmd::QueryPowerOnLevel); });
    steps.addProcedure(
        [this, &into] { return levelColourStep(into, &into.systemFailure, cmd::QuerySystemFailureLevel); });
    for (int s = 0; s < SceneCount; ++s)
        steps.addProcedure([this, &into, s] {
            return levelColourStep(into, &into.scenes[static_cast<std::size_t>(s)], cmd::QuerySceneLevel0 + s);
        });
}

TcReading ColourTemperature::read()
{
    TcReading reading;
    StepSequence steps(runner_);
    addReadSteps(steps, reading);
    // The steps run in order to the end before the reading is returned.
    steps.runToEnd();
    return reading;
}

// Like storeLimit and step, this returns false without sending outside the gateway modes.
bool ColourTemperature::activate(int mirek) { return send(activateFrames(address_, mirek)); }

bool ColourTemperature::storeLimit(TcLimit limit, int mirek) { return send(limitFrames(address_, limit, mirek)); }

bool ColourTemperature::step(bool cooler) { return send(stepFrames(address_, cooler)); }

void ColourTemperature::addWriteSteps(StepSequence& steps, const TcTargets& targets, const TcLevels& levels, bool& ok)
{
    // Each step holds its own copy of the frames and a reference to the caller's ok, which must be
    // true before the steps run and must outlive them.
    auto add = [this, &steps, &ok](std::vector<std::uint16_t> frames) {
        steps.addProcedure([this, &ok, frames = std::move(frames)] { return writeStep(frames, ok); });
    };
    // A target is skipped when out of scale; a stored value is also skipped when its level is
    // unknown, since its frames need both.
    if (storable(targets.current))
        add(activateFrames(address_, *targets.current));
    if (storable(targets.powerOn) && levels.powerOn)
        add(storeWithLevelFrames(address_, *targets.powerOn, cmd::StoreDtrAsPowerOnLevel, *levels.powerOn));
    if (storable(targets.systemFailure) && levels.systemFailure)
        add(storeWithLevelFrames(address_, *targets.systemFailure, cmd::StoreDtrAsSystemFailureLevel,
                                 *levels.systemFailure));
    for (int s = 0; s < SceneCount; ++s) {
        const auto i = static_cast<std::size_t>(s);
        if (storable(targets.scenes[i]) && levels.scenes[i])
            add(storeWithLevelFrames(address_, *targets.scenes[i], cmd::StoreDtrAsScene0 + s, *levels.scenes[i]));
    }
}

procedure::Procedure ColourTemperature::writeStep(std::vector<std::uint16_t> frames, bool& ok)
{
    // After one failed group the remaining steps send nothing, so ok stays false from the first
    // failure on.
    if (!ok)
        co_return;
    bool sent = false;
    co_await sendGroup(std::move(frames), sent);
    if (!sent)
        ok = false;
}

} // namespace brisa::luminaires

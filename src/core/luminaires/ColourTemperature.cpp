#include "core/luminaires/ColourTemperature.h"

#include "core/dali/CommandFacts.h"
#include "core/dali/DaliChannel.h"
#include "core/dali/DaliFrames.h"
#include "core/link/RegisterAccess.h"
#include "core/luminaires/GearWrite.h"
#include "core/luminaires/StepSequence.h"

#include <algorithm>
#include <cmath>

namespace brisa::luminaires {

namespace {

namespace cmd = dali::cmd;

constexpr int DeviceType = 8;
// Colour control commands (their names and sent-twice rules are in the command facts).
constexpr int Activate = 226;
constexpr int SetTemporaryTc = 231;
constexpr int StepCooler = 232;
constexpr int StepWarmer = 233;
constexpr int StoreTcLimit = 242;
constexpr int QueryColourTypeFeatures = 249;
constexpr int QueryColourValue = 250;
constexpr int TcCapableBit = 0x02;

// The answer byte; empty for every reply that is not an answer of this device.
std::optional<int> answer(const DaliReply& reply) { return reply.value(); }

void append(std::vector<std::uint16_t>& to, const std::vector<std::uint16_t>& frames)
{
    to.insert(to.end(), frames.begin(), frames.end());
}

std::vector<std::uint16_t> temporaryFrames(int address, int mirek)
{
    std::vector<std::uint16_t> frames = {dali::SetDtr1Frame((mirek >> 8) & 0xFF), dali::SetDtr0Frame(mirek & 0xFF)};
    append(frames, ColourTemperature::commandFrames(address, SetTemporaryTc));
    return frames;
}

bool storable(const std::optional<int>& mirek) { return mirek && *mirek >= 1 && *mirek <= MaxMirek; }

} // namespace

std::optional<int> kelvinFromMirek(int mirek)
{
    if (mirek < 1 || mirek > MaxMirek)
        return std::nullopt;
    return static_cast<int>(std::lround(1'000'000.0 / mirek));
}

std::optional<int> mirekFromKelvin(int kelvin)
{
    if (kelvin <= 0)
        return std::nullopt;
    const long mirek = std::lround(1'000'000.0 / kelvin);
    if (mirek < 1 || mirek > MaxMirek)
        return std::nullopt;
    return static_cast<int>(mirek);
}

QString kelvinText(std::optional<int> mirek)
{
    if (!mirek)
        return QStringLiteral("--");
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
    const int warm = kelvinFromMirek(range.second).value_or(0);
    const int cool = kelvinFromMirek(range.first).value_or(0);
    ColourField f;
    bool number = false;
    const int kelvin = t.toInt(&number);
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
    if (valid(coolest) && valid(warmest) && *coolest <= *warmest)
        return std::pair{*coolest, *warmest};
    if (valid(physicalCoolest) && valid(physicalWarmest) && *physicalCoolest <= *physicalWarmest)
        return std::pair{*physicalCoolest, *physicalWarmest};
    return std::nullopt;
}

bool TcTargets::empty() const
{
    return !storable(current) && !storable(powerOn) && !storable(systemFailure)
        && std::none_of(scenes.begin(), scenes.end(), storable);
}

ColourTemperature::ColourTemperature(DaliChannel& channel, int address, int attempts)
    : channel_(channel), address_(address), attempts_(std::clamp(attempts, 1, 10))
{
}

std::vector<std::uint16_t> ColourTemperature::commandFrames(int address, int number)
{
    std::vector<std::uint16_t> frames = {dali::SpecialCommandFrame(cmd::EnableDeviceTypeX, DeviceType),
                                         dali::CommandToAddress(address, number)};
    const dali::CommandFacts* facts = dali::extendedCommandFacts(DeviceType, number);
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
    std::vector<std::uint16_t> frames = {dali::SetDtr1Frame((mirek >> 8) & 0xFF), dali::SetDtr0Frame(mirek & 0xFF),
                                         dali::SetDtr2Frame(static_cast<int>(limit))};
    append(frames, commandFrames(address, StoreTcLimit));
    return frames;
}

std::vector<std::uint16_t> ColourTemperature::storeWithLevelFrames(int address, int mirek, int storeCommand, int level)
{
    std::vector<std::uint16_t> frames = temporaryFrames(address, mirek);
    const std::uint16_t store = dali::CommandToAddress(address, storeCommand);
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
    return m == ConnectionMode::Tcp || m == ConnectionMode::Rtu || m == ConnectionMode::Usb;
}

bool ColourTemperature::send(const std::vector<std::uint16_t>& frames)
{
    return gateway() && sendFrames(channel_, frames);
}

std::optional<bool> ColourTemperature::readCapable()
{
    for (int i = 0; i < attempts_ && gateway(); ++i) {
        if (!send({dali::SpecialCommandFrame(cmd::EnableDeviceTypeX, DeviceType)}))
            return std::nullopt;
        if (const auto features = answer(channel_.QueryOnce(address_, QueryColourTypeFeatures)))
            return (*features & TcCapableBit) != 0;
    }
    return std::nullopt;
}

std::optional<int> ColourTemperature::readValue(TcSelector selector)
{
    for (int i = 0; i < attempts_ && gateway(); ++i) {
        if (!send({dali::SetDtr0Frame(static_cast<int>(selector)), dali::SpecialCommandFrame(cmd::EnableDeviceTypeX, DeviceType)}))
            return std::nullopt;
        const auto high = answer(channel_.QueryOnce(address_, QueryColourValue));
        if (!high)
            continue;
        if (const auto low = answer(channel_.QueryDtrContent(address_, 0)))
            return (*high << 8) | *low;
    }
    return std::nullopt;
}

std::optional<int> ColourTemperature::readLevelColour(int levelQuery)
{
    for (int i = 0; i < attempts_ && gateway(); ++i) {
        if (!answer(channel_.QueryOnce(address_, levelQuery)))
            continue;
        // one pass of the value read: a retry starts again with the level query
        if (!send({dali::SetDtr0Frame(static_cast<int>(TcSelector::Report)),
                   dali::SpecialCommandFrame(cmd::EnableDeviceTypeX, DeviceType)}))
            return std::nullopt;
        const auto high = answer(channel_.QueryOnce(address_, QueryColourValue));
        if (!high)
            continue;
        if (const auto low = answer(channel_.QueryDtrContent(address_, 0)))
            return (*high << 8) | *low;
    }
    return std::nullopt;
}

void ColourTemperature::addReadSteps(StepSequence& steps, TcReading& into)
{
    steps.add([this, &into] { into.capable = readCapable(); });
    const std::pair<TcSelector, std::optional<int> TcReading::*> values[] = {
        {TcSelector::Current, &TcReading::current},
        {TcSelector::PhysicalCoolest, &TcReading::physicalCoolest},
        {TcSelector::PhysicalWarmest, &TcReading::physicalWarmest},
        {TcSelector::Coolest, &TcReading::coolest},
        {TcSelector::Warmest, &TcReading::warmest},
    };
    for (const auto& [selector, member] : values)
        steps.add([this, &into, selector = selector, member = member] {
            if (into.tunable())
                into.*member = readValue(selector);
        });
    steps.add([this, &into] {
        if (into.tunable())
            into.powerOn = readLevelColour(cmd::QueryPowerOnLevel);
    });
    steps.add([this, &into] {
        if (into.tunable())
            into.systemFailure = readLevelColour(cmd::QuerySystemFailureLevel);
    });
    for (int s = 0; s < SceneCount; ++s)
        steps.add([this, &into, s] {
            if (into.tunable())
                into.scenes[static_cast<std::size_t>(s)] = readLevelColour(cmd::QuerySceneLevel0 + s);
        });
}

TcReading ColourTemperature::read()
{
    TcReading reading;
    StepSequence steps;
    addReadSteps(steps, reading);
    steps.runToEnd();
    return reading;
}

bool ColourTemperature::activate(int mirek) { return send(activateFrames(address_, mirek)); }

bool ColourTemperature::storeLimit(TcLimit limit, int mirek) { return send(limitFrames(address_, limit, mirek)); }

bool ColourTemperature::step(bool cooler) { return send(stepFrames(address_, cooler)); }

void ColourTemperature::addWriteSteps(StepSequence& steps, const TcTargets& targets, const TcLevels& levels, bool& ok)
{
    auto add = [this, &steps, &ok](std::vector<std::uint16_t> frames) {
        steps.add([this, &ok, frames = std::move(frames)] {
            if (ok && !send(frames))
                ok = false;
        });
    };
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

} // namespace brisa::luminaires

#include "core/luminaires/GearReadout.h"

#include "core/dali/DaliChannel.h"
#include "core/dali/DaliFrames.h"
#include "core/link/RegisterAccess.h"

#include <algorithm>

namespace brisa::luminaires {

namespace {

namespace cmd = dali::cmd;

constexpr int QueryDimmingCurve = 238;
constexpr int QueryRmsLoadCurrent = 246;
constexpr int QueryLoadRating = 248;

bool gatewayMode(DaliChannel& channel)
{
    const ConnectionMode m = channel.registers().mode();
    return m == ConnectionMode::Tcp || m == ConnectionMode::Rtu || m == ConnectionMode::Usb;
}

std::optional<int> answer(int value)
{
    if (value < 0 || value > 255)
        return std::nullopt;
    return value;
}

} // namespace

std::optional<int> GearReading::fadeTime() const
{
    if (!fadeByte)
        return std::nullopt;
    return (*fadeByte >> 4) & 0x0F;
}

std::optional<int> GearReading::fadeRateIndex() const
{
    if (!fadeByte)
        return std::nullopt;
    const int rate = *fadeByte & 0x0F;
    return rate == 0 ? 0 : rate - 1;
}

std::optional<std::uint16_t> GearReading::groupMask() const
{
    if (!groupsLow || !groupsHigh)
        return std::nullopt;
    return static_cast<std::uint16_t>((*groupsHigh << 8) | *groupsLow);
}

std::optional<GearSettings> GearReading::settings() const
{
    if (!missing().isEmpty())
        return std::nullopt;
    GearSettings s;
    s.fadeTime = *fadeTime();
    s.fadeRate = *fadeRateIndex() + 1;
    s.maxLevel = *maxLevel;
    s.minLevel = *minLevel;
    s.systemFailureLevel = *systemFailureLevel;
    s.powerOnLevel = *powerOnLevel;
    s.setGroupMask(*groupMask());
    for (int n = 0; n < SceneCount; ++n)
        s.scenes[static_cast<std::size_t>(n)] = *scenes[static_cast<std::size_t>(n)];
    return s;
}

QStringList GearReading::missing() const
{
    QStringList names;
    if (!fadeByte)
        names << QStringLiteral("FADE TIME/FADE RATE");
    const std::pair<const char*, const std::optional<int>*> levels[] = {{"MAX Level", &maxLevel},
                                                                       {"MIN Level", &minLevel},
                                                                       {"SYS. FAILURE", &systemFailureLevel},
                                                                       {"POWER ON", &powerOnLevel}};
    for (const auto& [name, value] : levels)
        if (!*value)
            names << QString::fromLatin1(name);
    if (!groupsLow)
        names << QStringLiteral("Группы 0-7");
    if (!groupsHigh)
        names << QStringLiteral("Группы 8-15");
    for (int n = 0; n < SceneCount; ++n)
        if (!scenes[static_cast<std::size_t>(n)])
            names << QStringLiteral("Сцена %1").arg(n);
    return names;
}

GearReadout::GearReadout(DaliChannel& channel, int address, int deviceType, int retries) : channel_(channel)
{
    reading_.address = address;
    reading_.deviceType = deviceType;
    const std::pair<std::optional<int>*, int> basics[] = {
        {&reading_.fadeByte, cmd::QueryFadeTimeRate},           {&reading_.maxLevel, cmd::QueryMaxLevel},
        {&reading_.minLevel, cmd::QueryMinLevel},               {&reading_.systemFailureLevel, cmd::QuerySystemFailureLevel},
        {&reading_.powerOnLevel, cmd::QueryPowerOnLevel},       {&reading_.physicalMinimum, cmd::QueryPhysicalMinimumLevel}};
    for (const auto& [into, command] : basics)
        steps_.add([this, into, command] { query(*into, command); });
    steps_.add([this] {
        query(reading_.groupsLow, cmd::QueryGroups0To7);
        query(reading_.groupsHigh, cmd::QueryGroups8To15);
    });
    steps_.add([this] { query(reading_.status, cmd::QueryStatus); });
    steps_.add([this] { query(reading_.actualLevel, cmd::QueryActualLevel); });
    for (int n = 0; n < SceneCount; ++n)
        steps_.add([this, n] { query(reading_.scenes[static_cast<std::size_t>(n)], cmd::QuerySceneLevel0 + n); });
    steps_.add([this, retries] {
        if (gatewayMode(channel_))
            reading_.firmware = firmwareLabel(channel_, reading_.address, retries);
    });
}

bool GearReadout::connected() { return channel_.registers().mode() != ConnectionMode::None; }

void GearReadout::query(std::optional<int>& into, int command)
{
    if (!connected()) {
        steps_.cancel();
        return;
    }
    into = answer(channel_.QueryWithRetry(reading_.address, command));
}

int GearReadout::progress() const
{
    if (steps_.complete())
        return 100;
    return std::min(100, 5 * steps_.done());
}

namespace {
// The gateway reported "no answer" (reply state 1): the gear is silent, another READ MEMORY
// LOCATION would only ask it again. Any other miss (still sending, a failed read) tries again.
bool saidNoAnswer(const DaliChannel& channel)
{
    return channel.lastReplyState() == DaliChannel::NoReply;
}
} // namespace

QString firmwareVersionText(DaliChannel& channel, int address, int attempts)
{
    if (!gatewayMode(channel))
        return QStringLiteral("--");
    for (int i = 0; i < std::max(1, attempts); ++i) {
        const int major = channel.ReadMemory(address, 0, 9);
        if (major < 0) {
            if (saidNoAnswer(channel))
                break;
            continue;
        }
        // The gear moved DTR0 on to location 10 by itself.
        const int minor = channel.ReadNextMemory(address);
        if (minor < 0) {
            if (saidNoAnswer(channel))
                break;
            continue;
        }
        return QStringLiteral("%1.%2").arg(major).arg(minor);
    }
    return QStringLiteral("--");
}

bool isSolvaneGear(DaliChannel& channel, int address, int marker, int attempts)
{
    if (!gatewayMode(channel))
        return false;
    for (int i = 0; i < std::max(1, attempts); ++i) {
        const int value = channel.ReadMemory(address, 0, 255);
        if (value < 0) {
            if (saidNoAnswer(channel))
                break;
            continue;
        }
        return static_cast<signed char>(value) == static_cast<signed char>(marker);
    }
    return false;
}

QString firmwareLabel(DaliChannel& channel, int address, int attempts)
{
    const bool solvane = isSolvaneGear(channel, address, SolvaneMarker, attempts);
    const QString version = firmwareVersionText(channel, address, attempts);
    return solvane ? QStringLiteral("Solvane Arclet v") + version : version;
}

QString DeviceTypeReading::loadText() const
{
    return loadRating ? QStringLiteral("%1mA").arg(*loadRating * 150) : QStringLiteral("--");
}

QString DeviceTypeReading::rmsText() const
{
    return rmsCurrent ? QStringLiteral("%1%").arg(*rmsCurrent / 2) : QStringLiteral("--");
}

namespace {

// ENABLE DEVICE TYPE, then the query with re-sends; nothing is asked when the enable frame was
// not taken (the query would reach the gear as a standard command).
std::optional<int> typeQuery(DaliChannel& channel, int address, int deviceType, int command)
{
    channel.SendFrame(dali::SpecialAddressByte(cmd::EnableDeviceTypeX), static_cast<std::uint8_t>(deviceType));
    if (!channel.sentLastFrame())
        return std::nullopt;
    return answer(channel.QueryWithRetry(address, command));
}

} // namespace

DeviceTypeReading readDeviceTypePage(DaliChannel& channel, int address, int deviceType)
{
    DeviceTypeReading r;
    if (!gatewayMode(channel) || deviceType < 4 || deviceType > 6)
        return r;
    if (const auto curve = typeQuery(channel, address, deviceType, QueryDimmingCurve))
        r.linearCurve = *curve != 0;
    if (deviceType == 4) {
        r.loadRating = typeQuery(channel, address, 4, QueryLoadRating);
        r.rmsCurrent = typeQuery(channel, address, 4, QueryRmsLoadCurrent);
    }
    return r;
}

std::optional<int> readActualLevel(DaliChannel& channel, int address)
{
    if (channel.registers().mode() == ConnectionMode::None)
        return std::nullopt;
    return answer(channel.QueryOnce(address, cmd::QueryActualLevel));
}

} // namespace brisa::luminaires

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

std::optional<int> answer(const DaliReply& reply) { return reply.value(); }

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

GearReadout::GearReadout(DaliChannel& channel, int address, int deviceType, int retries)
    : channel_(channel), retries_(std::max(1, retries))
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
    // A query the link failed (a register access that got no answer, not the gear's silence) is
    // asked again whole: the query frame, its reply wait and re-sends.
    for (int attempt = 0; attempt < retries_; ++attempt) {
        const DaliReply reply = channel_.QueryWithRetry(reading_.address, command);
        into = answer(reply);
        if (reply.kind() != DaliReply::Kind::LinkFailure || !connected())
            break;
    }
    if (!connected())
        steps_.cancel();
}

int GearReadout::progress() const
{
    if (steps_.complete())
        return 100;
    return std::min(100, 5 * steps_.done());
}

namespace {
// The gateway reported "no answer": the gear is silent, another READ MEMORY LOCATION would only
// ask it again. Any other miss (a busy gateway, a failed read, a collision) tries again.
bool saidNoAnswer(const DaliReply& reply)
{
    return reply.kind() == DaliReply::Kind::NoAnswer;
}
} // namespace

QString firmwareVersionText(DaliChannel& channel, int address, int attempts)
{
    if (!gatewayMode(channel))
        return QStringLiteral("--");
    for (int i = 0; i < std::max(1, attempts); ++i) {
        const DaliReply major = channel.ReadMemory(address, 0, 9);
        if (!major.answered()) {
            if (saidNoAnswer(major))
                break;
            continue;
        }
        // The gear moved DTR0 on to location 10 by itself.
        const DaliReply minor = channel.ReadNextMemory(address);
        if (!minor.answered()) {
            if (saidNoAnswer(minor))
                break;
            continue;
        }
        return QStringLiteral("%1.%2").arg(*major.value()).arg(*minor.value());
    }
    return QStringLiteral("--");
}

bool isSolvaneGear(DaliChannel& channel, int address, int marker, int attempts)
{
    if (!gatewayMode(channel))
        return false;
    for (int i = 0; i < std::max(1, attempts); ++i) {
        const DaliReply value = channel.ReadMemory(address, 0, 255);
        if (!value.answered()) {
            if (saidNoAnswer(value))
                break;
            continue;
        }
        return static_cast<signed char>(*value.value()) == static_cast<signed char>(marker);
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

// ENABLE DEVICE TYPE, then the query; nothing is asked when the enable frame was not taken (the
// query would reach the gear as a standard command). The enable holds for one command only, so
// an unanswered query is asked again together with its enable, never alone.
std::optional<int> typeQuery(DaliChannel& channel, int address, int deviceType, int command)
{
    constexpr int Attempts = 3;
    for (int attempt = 0; attempt < Attempts; ++attempt) {
        const DaliReply enabled =
            channel.SendFrame(dali::SpecialAddressByte(cmd::EnableDeviceTypeX), static_cast<std::uint8_t>(deviceType));
        if (enabled.kind() != DaliReply::Kind::Sent)
            return std::nullopt;
        const DaliReply reply = channel.QueryOnce(address, command);
        if (reply.answered())
            return reply.value();
        if (reply.kind() != DaliReply::Kind::NoAnswer && reply.kind() != DaliReply::Kind::LinkFailure)
            return std::nullopt;
    }
    return std::nullopt;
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

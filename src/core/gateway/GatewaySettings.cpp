/*
 * Holds the TCP and RTU settings values the page edits and fills them from page defaults, factory
 * values or a decoded GatewayInfo. It also checks typed fields against each kind's limit,
 * correcting them while typing and turning them into numbers at save time. tcpWrites and rtuWrites
 * turn a settings value into the ordered register writes that GatewayAdmin's save sends, packing
 * two octets into each address register.
 */
#include "core/gateway/GatewaySettings.h"

namespace brisa::gateway {

namespace {

// Masks each part to 8 bits: pair(192, 168) is 0xC0A8, and a part of 300 becomes 44.
std::uint16_t pair(int high, int low) { return static_cast<std::uint16_t>(((high & 0xFF) << 8) | (low & 0xFF)); }

} // namespace

TcpSettings TcpSettings::factory()
{
    TcpSettings s;
    s.ip = {10, 0, 6, 1};
    s.mask = {255, 255, 255, 0};
    s.defaultGateway = {10, 0, 6, 0};
    s.port = 502;
    s.unitId = 1;
    s.monitorPort = 5000;
    s.monitorModeSimple = false;
    return s;
}

TcpSettings TcpSettings::fromInfo(const GatewayInfo& info)
{
    TcpSettings s;
    s.ip = info.ip;
    s.mask = info.mask;
    s.defaultGateway = info.defaultGateway;
    s.port = info.tcpPort;
    s.unitId = info.tcpUnitId;
    s.monitorPort = info.monitorPort;
    s.monitorModeSimple = info.monitorModeSimple;
    return s;
}

RtuSettings RtuSettings::fromInfo(const GatewayInfo& info, const RtuSettings& current)
{
    RtuSettings s = current;
    // The address and delay are copied as read. Example: with baudIndex 12 in info, the baud index
    // stays current's.
    s.address = info.rtuAddress;
    if (info.baudIndex >= 0 && info.baudIndex <= 10)
        s.baudIndex = info.baudIndex;
    if (info.parityIndex >= 0 && info.parityIndex <= 2)
        s.parityIndex = info.parityIndex;
    s.stopBitsIndex = info.twoStopBits ? 1 : 0;
    s.delay = info.rtuDelay;
    return s;
}

FieldCheck fieldCheck(FieldKind kind)
{
    switch (kind) {
    case FieldKind::Port:
        return {65535, "Введите корректное значение: 0...65535"};
    case FieldKind::UnitId:
        return {63, "Введите корректное значение: 0...63"};
    // Octet, Delay and any other kind share the 255 limit.
    case FieldKind::Octet:
    case FieldKind::Delay:
    default:
        return {255, "Введите корректное значение: 0...255"};
    }
}

namespace {
std::optional<long long> digits(const QString& text)
{
    // Empty text gives nullopt. More than 12 characters, whatever they are, gives 999999999999,
    // which is above every limit, so correctField clamps it and fieldValue refuses it.
    if (text.isEmpty() || text.size() > 12)
        return text.isEmpty() ? std::nullopt : std::optional<long long>(999999999999LL);
    // Only ASCII digits pass: a sign, a space or a decimal point gives nullopt.
    for (const QChar c : text)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
    return text.toLongLong();
}
} // namespace

FieldCorrection correctField(FieldKind kind, const QString& text)
{
    const FieldCheck check = fieldCheck(kind);
    const auto v = digits(text);
    // Example: a Port field holding "70000" becomes "65535" with the port message, while "abc" and
    // "" come back unchanged with no message.
    if (v && *v > check.limit)
        return {QString::number(check.limit), QString::fromUtf8(check.message)};
    return {text, {}};
}

std::optional<int> fieldValue(FieldKind kind, const QString& text)
{
    const auto v = digits(text);
    if (!v || *v > fieldCheck(kind).limit)
        return std::nullopt;
    return static_cast<int>(*v);
}

std::vector<RegisterWrite> tcpWrites(const TcpSettings& s)
{
    // Each address writes its low register before its high one, followed by the ports, the unit id
    // and the monitor mode; save sends them in exactly this order.
    return {
        {reg::IpLow, pair(s.ip[2], s.ip[3])},
        {reg::IpHigh, pair(s.ip[0], s.ip[1])},
        {reg::MaskLow, pair(s.mask[2], s.mask[3])},
        {reg::MaskHigh, pair(s.mask[0], s.mask[1])},
        {reg::GatewayLow, pair(s.defaultGateway[2], s.defaultGateway[3])},
        {reg::GatewayHigh, pair(s.defaultGateway[0], s.defaultGateway[1])},
        {reg::TcpPort, static_cast<std::uint16_t>(s.port)},
        {reg::MonitorPort, static_cast<std::uint16_t>(s.monitorPort)},
        {reg::TcpUnitId, static_cast<std::uint16_t>(s.unitId)},
        {reg::MonitorMode, static_cast<std::uint16_t>(s.monitorModeSimple ? 1 : 0)},
    };
}

std::vector<RegisterWrite> rtuWrites(const RtuSettings& s)
{
    return {
        {reg::RtuAddress, static_cast<std::uint16_t>(s.address)},
        {reg::RtuBaud, static_cast<std::uint16_t>(s.baudIndex)},
        {reg::RtuParity, static_cast<std::uint16_t>(s.parityIndex)},
        {reg::RtuStopBits, static_cast<std::uint16_t>(s.stopBitsIndex)},
        {reg::RtuDelay, static_cast<std::uint16_t>(s.delay)},
    };
}

} // namespace brisa::gateway

/*
 * Decodes a register image into GatewayInfo fields and formats those fields as the gateway page's
 * texts. fromImage keeps 16 bits of each register and splits a register into high and low bytes
 * where it packs two values. It also joins pairs of registers into four-octet addresses. The text
 * methods work only on the decoded fields, and deviceNames picks the information box lines from
 * the device type alone.
 */
#include "core/gateway/GatewayInfo.h"

#include "core/link/ConnectionMode.h"

#include <QStringList>

namespace brisa::gateway {

namespace {

// Keeps the low 16 bits of the entry. hi and lo split such a value into its bytes: 0x0107 gives 1
// and 7, which firmwareText shows as "v1.7".
int value(const RegisterImage& image, int r) { return image[static_cast<std::size_t>(r)] & 0xFFFF; }
int hi(int v) { return (v >> 8) & 0xFF; }
int lo(int v) { return v & 0xFF; }

// The high register gives the first two octets. Example: 0xC0A8 and 0x0064 give 192, 168, 0, 100.
Octets octets(const RegisterImage& image, int high, int low)
{
    const int a = value(image, high);
    const int b = value(image, low);
    return {hi(a), lo(a), hi(b), lo(b)};
}

} // namespace

GatewayInfo GatewayInfo::fromImage(const RegisterImage& image)
{
    GatewayInfo info;
    info.deviceType = value(image, reg::DeviceType);
    info.boardVersion = value(image, reg::BoardVersion);
    info.firmwareMajor = hi(value(image, reg::FirmwareVersion));
    info.firmwareMinor = lo(value(image, reg::FirmwareVersion));
    // The three registers from Mac0 hold two MAC bytes each, high byte first, filling mac[0] to
    // mac[5] in order.
    for (int i = 0; i < 3; ++i) {
        const int v = value(image, reg::Mac0 + i);
        info.mac[static_cast<std::size_t>(2 * i)] = hi(v);
        info.mac[static_cast<std::size_t>(2 * i + 1)] = lo(v);
    }
    info.ip = octets(image, reg::IpHigh, reg::IpLow);
    info.mask = octets(image, reg::MaskHigh, reg::MaskLow);
    info.defaultGateway = octets(image, reg::GatewayHigh, reg::GatewayLow);
    // The unit id, RTU address, parity and delay take only the low byte; their high byte is
    // ignored.
    info.tcpUnitId = lo(value(image, reg::TcpUnitId));
    info.tcpPort = value(image, reg::TcpPort);
    info.monitorPort = value(image, reg::MonitorPort);
    info.monitorModeSimple = value(image, reg::MonitorMode) != 0;
    info.rtuAddress = lo(value(image, reg::RtuAddress));
    // baudIndex keeps all 16 bits, so a code outside the list reaches baudText and shows as "--".
    info.baudIndex = value(image, reg::RtuBaud);
    info.parityIndex = lo(value(image, reg::RtuParity));
    info.twoStopBits = value(image, reg::RtuStopBits) != 0;
    info.rtuDelay = lo(value(image, reg::RtuDelay));
    info.relay1Closed = value(image, reg::Relay1) != 0;
    info.relay2Closed = value(image, reg::Relay2) != 0;
    info.busFault = value(image, reg::BusFault) != 0;
    return info;
}

QString GatewayInfo::firmwareText() const
{
    return QStringLiteral("v%1.%2").arg(firmwareMajor).arg(firmwareMinor);
}

QString GatewayInfo::boardText() const { return QStringLiteral("v%1").arg(boardVersion); }

QString GatewayInfo::macText() const
{
    QStringList parts;
    for (const int b : mac)
        parts << QStringLiteral("%1").arg(b, 2, 16, QLatin1Char('0')).toUpper();
    return parts.join(QLatin1Char(':'));
}

QString GatewayInfo::octetsText(const Octets& o)
{
    return QStringLiteral("%1.%2.%3.%4").arg(o[0]).arg(o[1]).arg(o[2]).arg(o[3]);
}

QString GatewayInfo::baudText() const
{
    if (baudIndex >= 0 && baudIndex < static_cast<int>(BaudRates.size()))
        return QString::number(BaudRates[static_cast<std::size_t>(baudIndex)]);
    return QStringLiteral("--");
}

std::optional<QString> GatewayInfo::parityText() const
{
    switch (parityIndex) {
    case 0:
        return QStringLiteral("Нет");
    case 1:
        return QStringLiteral("Четн.");
    case 2:
        return QStringLiteral("Нечетн.");
    default:
        return std::nullopt;
    }
}

QString GatewayInfo::stopBitsText() const { return twoStopBits ? QStringLiteral("2") : QStringLiteral("1"); }

QString GatewayInfo::monitorModeText() const
{
    return monitorModeSimple ? QStringLiteral("Простой") : QStringLiteral("Полный");
}

std::array<QString, 5> GatewayInfo::ferrumPortTexts() const
{
    std::array<QString, 5> texts;
    // Example: tcpPort 502 and monitorPort 504 give 503, "--", 505, 506, 507. tcpPort 65533 gives
    // 65534, 65535 and three "--".
    for (int k = 1; k <= 5; ++k) {
        const int port = tcpPort + k;
        texts[static_cast<std::size_t>(k - 1)] =
            (port == monitorPort || port > 65535) ? QStringLiteral("--") : QString::number(port);
    }
    return texts;
}

QString GatewayInfo::relayText(bool closed)
{
    return closed ? QStringLiteral("Замкнуто") : QStringLiteral("Разомкнуто");
}

DeviceNames deviceNames(int deviceType)
{
    // Editor is tested before isGatewayType, so the editor lines win if isGatewayType also accepts
    // that type.
    if (deviceType == device_types::Editor)
        return {QStringLiteral("Оффлайн"), QStringLiteral("редактор")};
    if (isGatewayType(deviceType))
        return {QStringLiteral("Modbus-DALI шлюз"), QStringLiteral("Vantor-GW")};
    if (deviceType == device_types::Programmer)
        return {QStringLiteral("Программатор"), QStringLiteral("DALI-USB")};
    return {QStringLiteral("Неизвестное устройство"), QStringLiteral("--")};
}

} // namespace brisa::gateway

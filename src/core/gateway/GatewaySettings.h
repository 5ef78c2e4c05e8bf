#pragma once

#include "core/gateway/GatewayInfo.h"

#include <QString>

#include <optional>

namespace brisa::gateway {

// The values of the TCP settings group, as the fields hold them.
struct TcpSettings {
    Octets ip{192, 168, 0, 100};
    Octets mask{255, 255, 255, 0};
    Octets defaultGateway{192, 168, 0, 1};
    int port = 502;
    int monitorPort = 5000;
    int unitId = 1;
    bool monitorModeSimple = false;

    // The fields' values when the page is built.
    static TcpSettings pageDefaults() { return {}; }
    // "Сброс": the gateway's factory settings (put into the fields only; nothing is written).
    static TcpSettings factory();
    static TcpSettings fromInfo(const GatewayInfo& info);
    friend bool operator==(const TcpSettings&, const TcpSettings&) = default;
};

struct RtuSettings {
    int address = 21;
    int baudIndex = 6; // 19200
    int parityIndex = 0;
    int stopBitsIndex = 0;
    int delay = 0;

    static RtuSettings pageDefaults() { return {}; }
    static RtuSettings factory() { return {}; }
    // Copies the gateway's values; a baud or parity code outside the lists keeps `current`'s.
    static RtuSettings fromInfo(const GatewayInfo& info, const RtuSettings& current);
    friend bool operator==(const RtuSettings&, const RtuSettings&) = default;
};

// Field checks while typing: the limit of each kind of field and its message.
enum class FieldKind { Octet, Port, UnitId, Delay };
struct FieldCheck {
    int limit;
    const char* message;
};
FieldCheck fieldCheck(FieldKind kind);

// The correction of a typed field: the text to show and the message to show (empty when none).
// Empty and non-numeric texts are left alone and reported by fieldValue at save time.
struct FieldCorrection {
    QString text;
    QString message;
};
FieldCorrection correctField(FieldKind kind, const QString& text);

// The number in a field, or nullopt when it is empty, not a number or above the kind's limit.
std::optional<int> fieldValue(FieldKind kind, const QString& text);

// The register writes of a save, in order: (register, value).
struct RegisterWrite {
    std::uint8_t reg;
    std::uint16_t value;
    friend bool operator==(const RegisterWrite&, const RegisterWrite&) = default;
};
std::vector<RegisterWrite> tcpWrites(const TcpSettings& settings);
std::vector<RegisterWrite> rtuWrites(const RtuSettings& settings);

} // namespace brisa::gateway

#pragma once

#include "core/link/RegisterAccess.h"

#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <optional>

namespace brisa::ferrum {

// What a Ferrum profile holds: single short addresses, groups or the whole network. The
// list-added set remembers the addresses taken from the device list, so that an Add on the
// addressing tab (which makes the address set equal to the ticked boxes) keeps them.
struct FerrumSelection {
    std::uint64_t addresses = 0;  // bit n = short address n
    std::uint64_t listAdded = 0;  // the addresses added from the device list
    std::uint16_t groups = 0;     // bit g = group g
    bool broadcast = false;       // "Все устройства"

    bool empty() const { return addresses == 0 && groups == 0 && !broadcast; }

    // Add on the addressing tab: the boxes become the address set (plus the list-added set), the
    // group set and the broadcast flag.
    void applyBoxes(std::uint64_t addressBoxes, std::uint16_t groupBoxes, bool broadcastBox);
    // Add from the device list (or a drop): false when the address is not a short address.
    bool addFromList(int address);
    // Delete of one line of the content listing: an address or group line removes that item; any
    // other line changes nothing. Returns whether something was removed.
    bool removeLine(const QString& line);
    // Reset: addresses, list-added addresses and groups go; broadcast stays.
    void reset();
    // The content listing shown under "УСТРОЙСТВА ПРОФИЛЯ".
    QStringList listing() const;

    friend bool operator==(const FerrumSelection&, const FerrumSelection&) = default;
};

// Texts of the content listing.
namespace texts {
inline const QString AddressLine = QStringLiteral("Короткий адрес ");
inline const QString GroupLine = QStringLiteral("Группа ");
inline const QString Broadcast = QStringLiteral("Все устройства сети DALI");
inline const QString Nothing = QStringLiteral("Устройства не выбраны");
inline const QString NothingSelectedText = QStringLiteral("Невозможно создать профиль Ferrum без устройств.\n\rВыберите устройства");
inline const QString NothingSelectedCaption = QStringLiteral("Ошибка создания профиля");
inline const QString PackingError = QStringLiteral("Ошибка сжатия!");
} // namespace texts

// The short address of a device-list row ("[A5] [LED] ..." -> 5): the digits after "[A" up to
// "]", one or two of them; nullopt for anything else.
std::optional<int> deviceRowAddress(const QString& row);

// The gateway a Ferrum device is to reach: IPv4 address and Modbus TCP port.
struct GatewayEndpoint {
    std::array<int, 4> ip{};
    int port = 0;
    // From a register image: registers 7 (first two octets), 8 (last two) and 15 (TCP port).
    static GatewayEndpoint fromImage(const RegisterImage& image);
    // "192.168.0.100"; nullopt when malformed.
    static std::optional<std::array<int, 4>> parseIp(const QString& text);
    QString ipText() const;
    friend bool operator==(const GatewayEndpoint&, const GatewayEndpoint&) = default;
};

// The thirteen packed bytes of a profile: eight bytes of addresses, two of groups, the broadcast
// marker and the CRC-16/MODBUS of the first eleven, low byte first.
using PackedBytes = std::array<std::uint8_t, 13>;
inline constexpr std::uint8_t BroadcastMarker = 97;
inline constexpr std::uint8_t NoBroadcastMarker = 168;

PackedBytes packSelection(const FerrumSelection& selection);
// The CRC over all thirteen bytes is zero exactly when the stored CRC matches.
bool packedCrcValid(const PackedBytes& bytes);

// The 64 digits of a profile before the digit substitution.
QString plainProfileCode(const GatewayEndpoint& gateway, const PackedBytes& bytes);

// The number of leading digits that go through the substitution (the CRC digits and the padding
// stay as they are).
inline constexpr int SubstitutedDigits = 52;
inline constexpr int CodeLength = 64;

// A profile read back from its code.
struct DecodedProfile {
    GatewayEndpoint gateway;
    PackedBytes bytes{};
    FerrumSelection selection; // list-added set empty
    bool crcValid = false;
};

// Reads a plain (already reversed) code. nullopt with the reason in `error` when the code is not
// a Ferrum profile (length, digits, fixed parts, byte values, broadcast marker). A wrong CRC is
// not an error here: crcValid tells.
std::optional<DecodedProfile> decodePlainCode(const QString& code, QString* error);

} // namespace brisa::ferrum

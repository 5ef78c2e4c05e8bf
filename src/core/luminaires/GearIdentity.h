#pragma once

#include "core/procedure/Procedure.h"

#include <QString>

#include <array>
#include <cstdint>
#include <optional>

namespace brisa {
class DaliChannel;
}

namespace brisa::luminaires {

// Memory bank 0 of a control gear: which device this is. Locations (IEC 62386-102):
//   0x00 last accessible location, 0x02 last accessible bank, 0x03..0x08 GTIN (most significant
//   byte first), 0x09..0x0A firmware version, 0x0B..0x12 identification number (0x0B..0x0E only
//   on 102:2009 gear, whose QUERY VERSION NUMBER answers 1), 0x13..0x14 hardware version,
//   0x15..0x17 the versions of parts 101, 102 and 103, 0x18..0x1A unit counts and index.
// Every byte is the gear's answer; a location that did not answer stays empty and every value
// built on it is empty ("--"), never 0.
struct GearIdentity {
    static constexpr int LastStandardLocation = 0x1A;
    static constexpr int LastLocation2009 = 0x0E;

    int address = 0;
    std::optional<int> versionNumber; // answer to QUERY VERSION NUMBER
    std::array<std::optional<int>, LastStandardLocation + 1> bytes{};

    // 102:2009 gear: a four-byte identification number and nothing after it.
    bool edition2009() const { return versionNumber == 1; }
    std::optional<int> lastLocation() const { return bytes[0]; }
    std::optional<int> lastBank() const { return bytes[2]; }
    std::optional<std::uint64_t> gtin() const;
    std::optional<QString> firmware() const;     // "2.7"
    std::optional<QString> serialNumber() const; // 16 hexadecimal digits, 8 for 102:2009 gear
    std::optional<QString> hardware() const;     // "1.0"
    // The version of part 101, 102 or 103 as the location holds it (major in bits 7..2, minor in
    // bits 1..0): "2.0"; "нет" for 0xFF (the part is not implemented); empty when unanswered.
    std::optional<QString> partVersion(int part) const;
    std::optional<int> controlDeviceUnits() const { return bytes[0x18]; }
    std::optional<int> controlGearUnits() const { return bytes[0x19]; }
    std::optional<int> unitIndex() const { return bytes[0x1A]; }
    // Whether any location answered.
    bool answered() const;

    friend bool operator==(const GearIdentity&, const GearIdentity&) = default;
};

// The texts of the luminaire page and the report: the value, or "--" when it did not answer.
QString gtinText(const GearIdentity& identity);
QString serialText(const GearIdentity& identity);
QString identityText(const std::optional<QString>& value);

// Reads QUERY VERSION NUMBER and then memory bank 0 from location 0 in one run (DTR1 = 0, DTR0 =
// 0 and READ MEMORY LOCATION, then READ MEMORY LOCATION while the gear moves DTR0 on), up to
// the last location the gear names at 0x00 (0x1A at most, 0x0E for 102:2009 gear). A read that
// failed on the link is asked again with DTR1, DTR0 and the read together (never the read
// alone), up to `attempts` times; a location the gear does not answer stays empty and the next
// one is read with its DTRs again. A gear that does not answer location 0 has no bank 0 to
// read: the run ends there. `into` is emptied first.
// `upTo` ends the run earlier (0x12: GTIN, firmware and identification number only).
procedure::Procedure readGearIdentity(int address, int attempts, GearIdentity& into,
                                      int upTo = GearIdentity::LastStandardLocation);
// Blocking, over a gateway only (elsewhere an empty identity).
GearIdentity readGearIdentity(DaliChannel& channel, int address, int attempts);

} // namespace brisa::luminaires

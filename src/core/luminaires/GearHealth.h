#pragma once

#include "core/procedure/Procedure.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace brisa {
class DaliChannel;
}

namespace brisa::luminaires {

// The DALI-2 diagnostics banks of a control gear (IEC 62386-253): bank 205 for the gear itself,
// bank 206 for its light source. Each value sits at a fixed first location and spans 1..4 bytes,
// most significant first; the gear latches a multi-byte value when its first location is read,
// so a value is always read in one run from its first location.
inline constexpr int GearDiagnosticsBank = 205;
inline constexpr int LightSourceDiagnosticsBank = 206;

enum class HealthUnit { Count, Seconds, Decivolts, Hertz, Hundredths, Flag, Celsius, Percent, Milliamperes };

struct HealthField {
    int bank;
    int location; // first location
    int length;   // bytes
    const char* key;    // command line name ("control gear operating time")
    const char* label;  // the luminaire page's label
    HealthUnit unit;
};

// Every value of banks 205 and 206, in bank and location order.
const std::vector<HealthField>& healthFields();

struct HealthValue {
    const HealthField* field = nullptr;
    std::optional<std::uint32_t> raw; // the bytes as one number; empty when unanswered
    bool supported = true;            // false: past the bank's last accessible location
    // All bytes 0xFF: the gear does not know the value (MASK).
    bool unknown() const;
    // "4500000 s", "230.0 V", "0.95", "yes", "35 °C", "unknown", or "--" when unanswered.
    QString text() const;
    // The same in the luminaire page's words ("1250 ч", "да", "нет данных").
    QString pageText() const;
};

struct GearHealth {
    int address = 0;
    // Whether the bank exists: its location 0 (the last accessible location) answered; empty
    // when the read failed on the link, so that "not supported" is only said on the gear's word.
    std::optional<bool> gearBank;
    std::optional<bool> lightBank;
    std::vector<HealthValue> values; // the fields of the banks that exist
    bool complete() const;           // every supported value answered
};

// Reads location 0 of bank 205 and, when it answers, every value up to the last accessible
// location; the same for bank 206. Consecutive values go in one run (DTR1 = bank, DTR0 = first
// location, READ MEMORY LOCATION, then READ MEMORY LOCATION); a value whose read failed on the
// link is read again from its first location with DTR1 and DTR0, never from the middle (up to
// `attempts` tries); a value a byte of which the gear did not answer stays empty, and the next
// value starts with its DTRs again.
procedure::Procedure readGearHealth(int address, int attempts, GearHealth& into);
// The luminaire page's "Идентификация": memory bank 0, then the diagnostics banks.
procedure::Procedure readGearIdentityAndHealth(int address, int attempts, struct GearIdentity& identity,
                                               GearHealth& health);
GearHealth readGearHealth(DaliChannel& channel, int address, int attempts);

} // namespace brisa::luminaires

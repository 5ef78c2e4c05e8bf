#pragma once

#include <QString>

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace brisa::sim {

// The DALI-2 diagnostics banks of simulated control gear: bank 205 (the gear: operating time,
// starts, supply, failures, temperature, output current) and bank 206 (the light source). A
// scenario's "diagnostics" object and the control command `state` set the values by these keys,
// in the units the bank holds them (supplyVoltage in 0.1 V, powerFactor in hundredths,
// lightCurrent in mA, times in seconds), temperatures in degrees Celsius.
struct DiagnosticsKey {
    const char* key;
    int bank;
    int location; // first location; the value is stored most significant byte first
    int length;   // bytes
    int offset;   // added before storing (temperatures: 60)
};

const std::vector<DiagnosticsKey>& diagnosticsKeys();
const DiagnosticsKey* findDiagnosticsKey(const QString& key);

using MemoryBanks = std::map<int, std::map<int, int>>;

// Banks 205 and 206 with their headers and a gear's plausible values (about 1000 hours of work).
void addDefaultDiagnostics(MemoryBanks& memory);
// Stores a value; empty on success, otherwise why not (out of range for its bytes).
QString setDiagnosticsValue(MemoryBanks& memory, const DiagnosticsKey& key, std::int64_t value);

} // namespace brisa::sim

/*
 * Keeps the table that maps each diagnostics key name to its bank, first location, byte length and
 * offset, and writes values into memory banks through it. findDiagnosticsKey looks a name up in
 * that table. setDiagnosticsValue checks a value against the key's range and stores it.
 * addDefaultDiagnostics builds the headers of banks 205 and 206 and fills both banks by calling
 * the other two.
 */
#include "simulator/GearDiagnostics.h"

namespace brisa::sim {

const std::vector<DiagnosticsKey>& diagnosticsKeys()
{
    // Built once on first call and never changed, so the pointers that findDiagnosticsKey returns
    // stay valid for the rest of the program.
    static const std::vector<DiagnosticsKey> keys = {
        {"operatingTime", 205, 0x04, 4, 0},
        {"startCounter", 205, 0x08, 3, 0},
        {"supplyVoltage", 205, 0x0B, 2, 0},
        {"supplyFrequency", 205, 0x0D, 1, 0},
        {"powerFactor", 205, 0x0E, 1, 0},
        {"failure", 205, 0x0F, 1, 0},
        {"failureCounter", 205, 0x10, 1, 0},
        {"undervoltage", 205, 0x11, 1, 0},
        {"undervoltageCounter", 205, 0x12, 1, 0},
        {"overvoltage", 205, 0x13, 1, 0},
        {"overvoltageCounter", 205, 0x14, 1, 0},
        {"powerLimitation", 205, 0x15, 1, 0},
        {"powerLimitationCounter", 205, 0x16, 1, 0},
        {"thermalDerating", 205, 0x17, 1, 0},
        {"thermalDeratingCounter", 205, 0x18, 1, 0},
        {"thermalShutdown", 205, 0x19, 1, 0},
        {"thermalShutdownCounter", 205, 0x1A, 1, 0},
        {"temperature", 205, 0x1B, 1, 60},
        {"outputCurrent", 205, 0x1C, 1, 0},
        {"lightStartCounterResettable", 206, 0x04, 3, 0},
        {"lightStartCounter", 206, 0x07, 3, 0},
        {"lightOnTimeResettable", 206, 0x0A, 4, 0},
        {"lightOnTime", 206, 0x0E, 4, 0},
        {"lightVoltage", 206, 0x12, 2, 0},
        {"lightCurrent", 206, 0x14, 2, 0},
        {"lightFailure", 206, 0x16, 1, 0},
        {"lightFailureCounter", 206, 0x17, 1, 0},
        {"lightShortCircuit", 206, 0x18, 1, 0},
        {"lightShortCircuitCounter", 206, 0x19, 1, 0},
        {"lightOpenCircuit", 206, 0x1A, 1, 0},
        {"lightOpenCircuitCounter", 206, 0x1B, 1, 0},
        {"lightThermalDerating", 206, 0x1C, 1, 0},
        {"lightThermalDeratingCounter", 206, 0x1D, 1, 0},
        {"lightThermalShutdown", 206, 0x1E, 1, 0},
        {"lightThermalShutdownCounter", 206, 0x1F, 1, 0},
        {"lightTemperature", 206, 0x20, 1, 60},
    };
    return keys;
}

const DiagnosticsKey* findDiagnosticsKey(const QString& key)
{
    // Linear search with an exact, case-sensitive match; null when no entry has the name.
    for (const DiagnosticsKey& k : diagnosticsKeys())
        if (key == QLatin1String(k.key))
            return &k;
    return nullptr;
}

QString setDiagnosticsValue(MemoryBanks& memory, const DiagnosticsKey& key, std::int64_t value)
{
    // The range follows from the byte count after the offset. temperature (1 byte, offset 60)
    // stores 0..255, so it accepts -60..195 and 35 becomes 95; the error text shows the accepted
    // range, "temperature: -60..195".
    const std::int64_t stored = value + key.offset;
    const std::int64_t max = (std::int64_t{1} << (8 * key.length)) - 1;
    if (stored < 0 || stored > max)
        return QStringLiteral("%1: %2..%3").arg(QLatin1String(key.key)).arg(-key.offset).arg(max - key.offset);
    // operator[] creates the bank if the map lacks it.
    auto& bank = memory[key.bank];
    // Byte k takes bits from the top down: operatingTime 3600000 (0x0036EE80) lands as 0x00, 0x36,
    // 0xEE, 0x80 in locations 0x04..0x07.
    for (int k = 0; k < key.length; ++k)
        bank[key.location + k] = static_cast<int>((stored >> (8 * (key.length - 1 - k))) & 0xFF);
    return {};
}

void addDefaultDiagnostics(MemoryBanks& memory)
{
    auto& gear = memory[205];
    // Matches the highest location the table uses in bank 205 (outputCurrent at 0x1C); bank 206's
    // 0x20 is likewise lightTemperature.
    gear[0] = 0x1C; // last accessible location
    gear[1] = 0xFF; // indicator
    gear[2] = 0xFF; // no lock byte: read only
    gear[3] = 1;    // version of the bank
    auto& light = memory[206];
    light[0] = 0x20;
    light[1] = 0xFF;
    light[2] = 0xFF;
    light[3] = 1;
    const std::pair<const char*, std::int64_t> values[] = {
        {"operatingTime", 3600LL * 1000}, {"startCounter", 250}, {"supplyVoltage", 2300}, {"supplyFrequency", 50},
        {"powerFactor", 95}, {"temperature", 35}, {"outputCurrent", 100}, {"lightStartCounterResettable", 240},
        {"lightStartCounter", 240}, {"lightOnTimeResettable", 3600LL * 900}, {"lightOnTime", 3600LL * 900},
        {"lightVoltage", 420}, {"lightCurrent", 350}, {"lightTemperature", 40}};
    // Zeroing every key first gives each table location a value; temperatures then hold their
    // offset 60, that is 0 °C, until the list below overrides them.
    for (const DiagnosticsKey& k : diagnosticsKeys())
        setDiagnosticsValue(memory, k, 0);
    // Each name in the list must appear in the table, because the lookup result is dereferenced
    // unchecked; every value fits its bytes, so the returned messages are dropped.
    for (const auto& [key, value] : values)
        setDiagnosticsValue(memory, *findDiagnosticsKey(QString::fromLatin1(key)), value);
}

} // namespace brisa::sim

/*
 * Reads and formats the DALI-2 diagnostics banks of one control gear with coroutine procedures.
 * readGearHealth clears its result, reads location 0 of bank 205 to learn whether the bank exists
 * and where it ends, reads that bank's values, and only then repeats the same two steps for bank
 * 206. A cancelled exchange ends the whole readout at once and leaves whatever was gathered so
 * far. The blocking overload runs the procedure only in a gateway connection mode. text and
 * pageText share one formatter that differs only in its words and units.
 */
#include "core/luminaires/GearHealth.h"

#include "core/dali/DaliChannel.h"
#include "core/luminaires/GearIdentity.h"
#include "core/link/RegisterAccess.h"
#include "core/procedure/BlockingDriver.h"

#include <algorithm>

namespace brisa::luminaires {

namespace {

// True only for the Tcp, Rtu and Usb modes; in any other mode the blocking read asks nothing.
bool gatewayMode(DaliChannel& channel)
{
    const ConnectionMode m = channel.registers().mode();
    return m == ConnectionMode::Tcp || m == ConnectionMode::Rtu || m == ConnectionMode::Usb;
}

// Celsius fields carry the temperature plus this offset: a raw 95 is shown as 35 °C.
constexpr int TemperatureOffset = 60;

} // namespace

// readBankValues walks this table in order. Within each bank every field starts right after the
// previous one ends (0x04 plus 4 bytes ends at 0x07, and the next field starts at 0x08), so after
// the first read a whole bank can go on in one READ NEXT MEMORY run.
const std::vector<HealthField>& healthFields()
{
    using U = HealthUnit;
    static const std::vector<HealthField> fields = {
        {205, 0x04, 4, "control gear operating time", "Время работы", U::Seconds},
        {205, 0x08, 3, "control gear start counter", "Число включений", U::Count},
        {205, 0x0B, 2, "supply voltage", "Напряжение питания", U::Decivolts},
        {205, 0x0D, 1, "supply frequency", "Частота питания", U::Hertz},
        {205, 0x0E, 1, "power factor", "Коэффициент мощности", U::Hundredths},
        {205, 0x0F, 1, "control gear failure", "Неисправность устройства", U::Flag},
        {205, 0x10, 1, "control gear failure counter", "Счетчик неисправностей", U::Count},
        {205, 0x11, 1, "supply undervoltage", "Пониженное напряжение", U::Flag},
        {205, 0x12, 1, "supply undervoltage counter", "Счетчик пониженного напряжения", U::Count},
        {205, 0x13, 1, "supply overvoltage", "Повышенное напряжение", U::Flag},
        {205, 0x14, 1, "supply overvoltage counter", "Счетчик повышенного напряжения", U::Count},
        {205, 0x15, 1, "output power limitation", "Ограничение мощности", U::Flag},
        {205, 0x16, 1, "output power limitation counter", "Счетчик ограничения мощности", U::Count},
        {205, 0x17, 1, "thermal derating", "Тепловое снижение", U::Flag},
        {205, 0x18, 1, "thermal derating counter", "Счетчик теплового снижения", U::Count},
        {205, 0x19, 1, "thermal shutdown", "Тепловое отключение", U::Flag},
        {205, 0x1A, 1, "thermal shutdown counter", "Счетчик тепловых отключений", U::Count},
        {205, 0x1B, 1, "control gear temperature", "Температура устройства", U::Celsius},
        {205, 0x1C, 1, "output current", "Выходной ток", U::Percent},
        {206, 0x04, 3, "light source start counter resettable", "Включения источника (сбрасываемый)", U::Count},
        {206, 0x07, 3, "light source start counter", "Включения источника", U::Count},
        {206, 0x0A, 4, "light source on time resettable", "Время свечения (сбрасываемое)", U::Seconds},
        {206, 0x0E, 4, "light source on time", "Время свечения", U::Seconds},
        {206, 0x12, 2, "light source voltage", "Напряжение источника", U::Decivolts},
        {206, 0x14, 2, "light source current", "Ток источника", U::Milliamperes},
        {206, 0x16, 1, "light source failure", "Неисправность источника", U::Flag},
        {206, 0x17, 1, "light source failure counter", "Счетчик неисправностей источника", U::Count},
        {206, 0x18, 1, "light source short circuit", "Короткое замыкание", U::Flag},
        {206, 0x19, 1, "light source short circuit counter", "Счетчик коротких замыканий", U::Count},
        {206, 0x1A, 1, "light source open circuit", "Обрыв цепи", U::Flag},
        {206, 0x1B, 1, "light source open circuit counter", "Счетчик обрывов", U::Count},
        {206, 0x1C, 1, "light source thermal derating", "Тепловое снижение источника", U::Flag},
        {206, 0x1D, 1, "light source thermal derating counter", "Счетчик теплового снижения источника", U::Count},
        {206, 0x1E, 1, "light source thermal shutdown", "Тепловое отключение источника", U::Flag},
        {206, 0x1F, 1, "light source thermal shutdown counter", "Счетчик тепловых отключений источника", U::Count},
        {206, 0x20, 1, "light source temperature", "Температура источника", U::Celsius},
    };
    return fields;
}

bool HealthValue::unknown() const
{
    if (!raw || !field)
        return false;
    // An all-ones mask of the field's length, for example 0xFFFF for a 2-byte field; uint64 keeps
    // the shift defined for 4 bytes. A value that is unanswered or has no field is never unknown.
    const std::uint64_t all = (std::uint64_t{1} << (8 * field->length)) - 1;
    return *raw == all;
}

namespace {

QString valueText(const HealthValue& v, bool page)
{
    if (!v.raw || !v.field)
        return QStringLiteral("--");
    if (v.unknown())
        return page ? QStringLiteral("нет данных") : QStringLiteral("unknown");
    // Fields are at most 4 bytes, so the raw value fits in 32 bits.
    const std::uint32_t n = *v.raw;
    switch (v.field->unit) {
    case HealthUnit::Count:
        return QString::number(n);
    case HealthUnit::Seconds:
        // The page shows whole hours, rounded down: 4500 s becomes "1 ч".
        return page ? QStringLiteral("%1 ч").arg(n / 3600) : QStringLiteral("%1 s").arg(n);
    case HealthUnit::Decivolts:
        // Decivolts are shown with one decimal: 2300 becomes "230.0 V".
        return QStringLiteral("%1 V").arg(n / 10.0, 0, 'f', 1);
    case HealthUnit::Hertz:
        return page ? QStringLiteral("%1 Гц").arg(n) : QStringLiteral("%1 Hz").arg(n);
    case HealthUnit::Hundredths:
        // Hundredths are shown with two decimals: 95 becomes "0.95".
        return QStringLiteral("%1").arg(n / 100.0, 0, 'f', 2);
    case HealthUnit::Flag:
        return page ? (n ? QStringLiteral("да") : QStringLiteral("нет")) : (n ? QStringLiteral("yes") : QStringLiteral("no"));
    case HealthUnit::Celsius:
        return QStringLiteral("%1 °C").arg(static_cast<int>(n) - TemperatureOffset);
    case HealthUnit::Percent:
        return QStringLiteral("%1 %").arg(n);
    case HealthUnit::Milliamperes:
        return page ? QStringLiteral("%1 мА").arg(n) : QStringLiteral("%1 mA").arg(n);
    }
    // Reached only for a unit value outside the enumerators.
    return QStringLiteral("--");
}

} // namespace

QString HealthValue::text() const { return valueText(*this, false); }
QString HealthValue::pageText() const { return valueText(*this, true); }

bool GearHealth::complete() const
{
    // Incomplete while the gear bank's existence is unknown, or while the gear bank exists but the
    // light bank's existence is unknown. Values past the last location count as complete.
    if (!gearBank || (*gearBank && !lightBank))
        return false;
    return std::all_of(values.begin(), values.end(), [](const HealthValue& v) { return !v.supported || v.raw; });
}

namespace {

// Location 0 of a bank: its last accessible location; empty when the bank does not answer.
procedure::Procedure readLastLocation(int address, int bank, int attempts, std::optional<bool>& exists,
                                      std::optional<int>& last, bool& cancelled)
{
    // Both are cleared first, so a readout where every try failed on the link leaves exists empty
    // rather than false. Only a Cancelled reply, an answer or a NoAnswer ends the loop early;
    // other failures are tried again.
    exists.reset();
    last.reset();
    for (int i = 0; i < attempts; ++i) {
        const DaliReply reply = co_await procedure::ask(procedure::Exchange::readMemory(address, bank, 0));
        if (reply.kind() == DaliReply::Kind::Cancelled) {
            cancelled = true;
            co_return;
        }
        if (reply.answered()) {
            exists = true;
            last = reply.value();
            co_return;
        }
        if (reply.kind() == DaliReply::Kind::NoAnswer) {
            exists = false;
            co_return;
        }
    }
}

procedure::Procedure readBankValues(int address, int bank, int last, int attempts, std::vector<HealthValue>& values,
                                    bool& cancelled)
{
    using procedure::ask;
    using procedure::Exchange;
    // Where the gear's DTR0 stands after the last answered read, when that is known.
    std::optional<int> next;
    for (const HealthField& f : healthFields()) {
        if (f.bank != bank)
            continue;
        HealthValue v;
        v.field = &f;
        // The value's last byte must lie within the bank. With last = 0x1A, the 1-byte field at
        // 0x1B is unsupported; the 4-byte field at 0x04 needs last ≥ 0x07.
        v.supported = f.location + f.length - 1 <= last;
        if (!v.supported) {
            values.push_back(v);
            continue;
        }
        // Each try restarts the whole value, and the loop stops as soon as raw is set.
        for (int attempt = 0; attempt < attempts && !v.raw; ++attempt) {
            std::uint32_t value = 0;
            bool whole = true;
            bool silent = false;
            for (int k = 0; k < f.length; ++k) {
                const int loc = f.location + k;
                // The first byte of a value is read with its DTRs unless the run stands there;
                // the rest follows in the same run.
                const bool inRun = next && *next == loc;
                // If DTR0 already stands at this location after the previous answered read, READ
                // NEXT MEMORY continues the run; otherwise DTR1 and DTR0 are set again.
                const DaliReply reply =
                    co_await ask(inRun ? Exchange::readNextMemory(address) : Exchange::readMemory(address, bank, loc));
                if (reply.kind() == DaliReply::Kind::Cancelled) {
                    cancelled = true;
                    co_return;
                }
                // Any unanswered byte breaks the run. Clearing next makes the following read set
                // its DTRs.
                if (!reply.answered()) {
                    next.reset();
                    whole = false;
                    // NoAnswer is the gear's own silence. The loop then ends without another try
                    // and the value stays empty; link failures are retried.
                    silent = reply.kind() == DaliReply::Kind::NoAnswer;
                    break;
                }
                next = loc + 1;
                // Bytes come most significant first: 0x01 followed by 0x2C gives 300.
                value = (value << 8) | static_cast<std::uint32_t>(*reply.value());
            }
            if (whole)
                v.raw = value;
            else
                next.reset(); // the value goes again from its first location
            if (silent)
                break;
        }
        values.push_back(v);
    }
}

} // namespace

procedure::Procedure readGearHealth(int address, int attempts, GearHealth& into)
{
    // The result is reset so no value from an earlier readout survives a cancelled or partial one.
    into = GearHealth{};
    into.address = address;
    // At least one try is made, even when attempts is zero or negative.
    const int tries = std::max(1, attempts);
    bool cancelled = false;
    std::optional<int> last;
    co_await readLastLocation(address, GearDiagnosticsBank, tries, into.gearBank, last, cancelled);
    // Bank 206 is read only after bank 205 is known to exist. When it is missing or unknown, the
    // readout stops there.
    if (cancelled || !into.gearBank || !*into.gearBank)
        co_return;
    co_await readBankValues(address, GearDiagnosticsBank, *last, tries, into.values, cancelled);
    if (cancelled)
        co_return;
    // last is reused for bank 206; the read clears it first.
    co_await readLastLocation(address, LightSourceDiagnosticsBank, tries, into.lightBank, last, cancelled);
    if (cancelled || !into.lightBank || !*into.lightBank)
        co_return;
    co_await readBankValues(address, LightSourceDiagnosticsBank, *last, tries, into.values, cancelled);
}

procedure::Procedure readGearIdentityAndHealth(int address, int attempts, GearIdentity& identity, GearHealth& health)
{
    // Memory bank 0 is read first, then the diagnostics banks, with the same attempts value.
    co_await readGearIdentity(address, attempts, identity);
    co_await readGearHealth(address, attempts, health);
}

GearHealth readGearHealth(DaliChannel& channel, int address, int attempts)
{
    GearHealth health;
    health.address = address;
    // Outside a gateway mode nothing is exchanged, and the result holds only the address.
    if (gatewayMode(channel))
        procedure::runOnChannel(channel, readGearHealth(address, attempts, health));
    return health;
}

} // namespace brisa::luminaires

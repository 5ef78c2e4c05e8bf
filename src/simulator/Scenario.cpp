/*
 * Turns a scenario JSON document into a Scenario, made of a gateway register set, a bus timing and
 * a list of device entries, and later builds a Gateway with its DALI line from it. gatewayFromJson
 * and controlGearFromJson overlay JSON keys on defaults, and each absent key keeps the default.
 * fromJson expands every device entry by its "count" and builds each copy once through the
 * DeviceFactory so that errors show up while loading. build() makes the devices again with the
 * same per-position seeds. Errors go through fail, and the catch blocks here re-raise
 * ScenarioError messages with a position or file prefix.
 */
#include "simulator/Scenario.h"

#include "simulator/GearDiagnostics.h"

#include "simulator/PhotixDevice.h"
#include "simulator/QuadrisSensor.h"
#include "simulator/ScenarioFields.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QStringList>

#include <algorithm>

namespace brisa::sim {

using namespace fields;

namespace {

// Overlays the "gateway" object on the register set `r`. `r` is either the defaults or the
// programmer set. Each intField falls back to the register's current value, so an absent key
// leaves that register unchanged.
RegisterSet gatewayFromJson(const QJsonObject& g, RegisterSet r)
{
    const QString where = QStringLiteral("gateway");
    r[reg::DeviceType] = static_cast<std::uint16_t>(intField(g, "deviceType", 0, 0xFFFF, r[reg::DeviceType], where));
    r[reg::Board] = static_cast<std::uint16_t>(intField(g, "board", 0, 0xFFFF, r[reg::Board], where));
    if (g.contains(QStringLiteral("firmware")))
        r[reg::Firmware] = static_cast<std::uint16_t>(version(g.value(QStringLiteral("firmware")), where + QStringLiteral(".firmware")));
    // The MAC is packed big-endian, two bytes per register. For example, 00:1A:2B:3C:4D:5E gives
    // Mac0 = 0x001A, Mac0+1 = 0x2B3C and Mac0+2 = 0x4D5E.
    if (g.contains(QStringLiteral("mac"))) {
        const QStringList parts = g.value(QStringLiteral("mac")).toString().split(QLatin1Char(':'));
        int b[6] = {};
        bool good = parts.size() == 6;
        for (int i = 0; good && i < 6; ++i) {
            bool ok = false;
            b[i] = parts[i].toInt(&ok, 16);
            // Requires exactly two digits per part, so "A" is refused even though it parses as
            // hexadecimal.
            good = ok && parts[i].size() == 2;
        }
        if (!good)
            fail(QStringLiteral("gateway: \"mac\" must be six hexadecimal bytes like 00:1A:2B:3C:4D:5E"));
        for (int i = 0; i < 3; ++i)
            r[static_cast<std::size_t>(reg::Mac0 + i)] = static_cast<std::uint16_t>((b[2 * i] << 8) | b[2 * i + 1]);
    }
    // Each IPv4 value takes two registers (7/8, 9/10, 11/12). The current pair is passed in as the
    // fallback when the key is absent.
    std::tie(r[7], r[8]) = ipv4(g, "ip", r[7], r[8], where);
    std::tie(r[9], r[10]) = ipv4(g, "mask", r[9], r[10], where);
    std::tie(r[11], r[12]) = ipv4(g, "defaultGateway", r[11], r[12], where);
    r[reg::UnitId] = static_cast<std::uint16_t>(intField(g, "unitId", 0, 63, r[reg::UnitId], where));
    r[reg::TcpPort] = static_cast<std::uint16_t>(intField(g, "tcpPort", 0, 65535, r[reg::TcpPort], where));
    r[reg::MonitorPort] = static_cast<std::uint16_t>(intField(g, "monitorPort", 0, 65535, r[reg::MonitorPort], where));
    // The words "full" (0) and "simple" (1) are accepted. Any other value is left to intField as a
    // number 0..65535.
    const QJsonValue mode = g.value(QStringLiteral("monitorMode"));
    if (mode.isString() && (mode.toString() == QStringLiteral("full") || mode.toString() == QStringLiteral("simple")))
        r[reg::MonitorMode] = mode.toString() == QStringLiteral("simple") ? 1 : 0;
    else
        r[reg::MonitorMode] = static_cast<std::uint16_t>(intField(g, "monitorMode", 0, 0xFFFF, r[reg::MonitorMode], where));
    r[reg::RtuAddress] = static_cast<std::uint16_t>(intField(g, "rtuAddress", 0, 247, r[reg::RtuAddress], where));
    r[reg::RtuBaud] = static_cast<std::uint16_t>(intField(g, "rtuBaud", 0, 0xFFFF, r[reg::RtuBaud], where));
    r[reg::RtuParity] = static_cast<std::uint16_t>(intField(g, "rtuParity", 0, 0xFFFF, r[reg::RtuParity], where));
    r[reg::RtuStopBits] = static_cast<std::uint16_t>(intField(g, "rtuStopBits", 0, 0xFFFF, r[reg::RtuStopBits], where));
    r[reg::RtuDelay] = static_cast<std::uint16_t>(intField(g, "rtuDelay", 0, 255, r[reg::RtuDelay], where));
    r[reg::Relay1] = static_cast<std::uint16_t>(intField(g, "relay1", 0, 0xFFFF, r[reg::Relay1], where));
    r[reg::Relay2] = static_cast<std::uint16_t>(intField(g, "relay2", 0, 0xFFFF, r[reg::Relay2], where));
    r[reg::BusFault] = boolField(g, "busFault", r[reg::BusFault] != 0, where) ? 1 : 0;
    // The raw "registers" map is applied last, so it wins over every named key above it, including
    // the MAC and IP registers.
    const QJsonObject extra = g.value(QStringLiteral("registers")).toObject();
    for (auto it = extra.begin(); it != extra.end(); ++it) {
        bool ok = false;
        const int n = it.key().toInt(&ok);
        const auto v = integer(it.value());
        if (!ok || n < 0 || n > 63 || !v || *v < 0 || *v > 0xFFFF)
            fail(QStringLiteral("gateway.registers: \"%1\" must be a register 0..63 with a value 0..65535").arg(it.key()));
        r[static_cast<std::size_t>(n)] = static_cast<std::uint16_t>(*v);
    }
    return r;
}

} // namespace

// Builds one control gear's settings from a device entry. Keys are read in a fixed order because
// later checks use earlier values: the device type is needed for colour and emergency, the version
// number for the serial length, and the memory map overwrites the identity bytes.
ControlGearSettings controlGearFromJson(const QJsonObject& e, std::uint32_t seed)
{
    const QString where = QStringLiteral("device");
    ControlGearSettings s;
    // The default seed is the scenario's seed masked to 31 bits, so it fits intField's int range.
    s.seed = static_cast<std::uint32_t>(intField(e, "seed", 0, 0x7FFFFFFF, static_cast<int>(seed & 0x7FFFFFFF), where));
    s.deviceType = intField(e, "deviceType", 0, 255, 6, where);
    if (s.deviceType > 9 && s.deviceType != 255)
        fail(QStringLiteral("device: control gear \"deviceType\" must be 0..9 or 255 (multi-type), not %1").arg(s.deviceType));
    for (const QJsonValue& t : e.value(QStringLiteral("types")).toArray()) {
        const auto n = integer(t);
        if (!n || *n < 0 || *n > 9)
            fail(QStringLiteral("device: \"types\" of a multi-type gear must list device types 0..9"));
        s.extraTypes.push_back(static_cast<int>(*n));
    }
    // A multi-type gear (255) without "types" gets types 6 and 8, the same as in withControlGear.
    if (s.deviceType == 255 && s.extraTypes.empty())
        s.extraTypes = {6, 8};
    const QJsonValue address = e.value(QStringLiteral("shortAddress"));
    // An absent or null shortAddress, or the string "none", leaves the gear without a short
    // address. Any other value must be 0..63.
    if (!address.isUndefined() && !address.isNull() && address.toString() != QStringLiteral("none"))
        s.shortAddress = intField(e, "shortAddress", 0, 63, 0, where);
    const QJsonValue random = e.value(QStringLiteral("randomAddress"));
    if (!random.isUndefined()) {
        const auto n = integer(random);
        if (!n || *n < 0 || *n > 0xFFFFFF)
            fail(QStringLiteral("device: \"randomAddress\" must be 0..0xFFFFFF"));
        s.randomAddress = static_cast<std::uint32_t>(*n);
    }
    s.physicalMinLevel = intField(e, "physicalMinLevel", 1, 254, s.physicalMinLevel, where);
    // The default minimum is raised to the physical minimum read just above. For example,
    // physicalMinLevel 100 makes the default minLevel 100 when the default is lower.
    s.minLevel = intField(e, "minLevel", 1, 254, std::max(s.minLevel, s.physicalMinLevel), where);
    s.maxLevel = intField(e, "maxLevel", 1, 254, s.maxLevel, where);
    if (s.minLevel > s.maxLevel)
        fail(QStringLiteral("device: \"minLevel\" %1 is above \"maxLevel\" %2").arg(s.minLevel).arg(s.maxLevel));
    s.powerOnLevel = intField(e, "powerOnLevel", 0, 255, s.powerOnLevel, where);
    s.systemFailureLevel = intField(e, "systemFailureLevel", 0, 255, s.systemFailureLevel, where);
    s.actualLevel = intField(e, "actualLevel", 0, 254, s.actualLevel, where);
    s.fadeTime = intField(e, "fadeTime", 0, 15, s.fadeTime, where);
    s.fadeRate = intField(e, "fadeRate", 1, 15, s.fadeRate, where);
    for (const QJsonValue& g : e.value(QStringLiteral("groups")).toArray()) {
        const auto n = integer(g);
        if (!n || *n < 0 || *n > 15)
            fail(QStringLiteral("device: \"groups\" must list groups 0..15"));
        s.groups |= static_cast<std::uint16_t>(1u << *n);
    }
    // An array sets scenes 0, 1, ... in order and leaves later scenes at their defaults. An object
    // sets only the scene numbers it names.
    const QJsonValue scenes = e.value(QStringLiteral("scenes"));
    if (scenes.isArray()) {
        const QJsonArray a = scenes.toArray();
        if (a.size() > 16)
            fail(QStringLiteral("device: \"scenes\" holds at most 16 levels"));
        for (int i = 0; i < a.size(); ++i) {
            const auto n = integer(a[i]);
            if (!n || *n < 0 || *n > 255)
                fail(QStringLiteral("device: scene levels must be 0..255 (255 = MASK)"));
            s.scenes[static_cast<std::size_t>(i)] = static_cast<int>(*n);
        }
    } else if (scenes.isObject()) {
        const QJsonObject o = scenes.toObject();
        for (auto it = o.begin(); it != o.end(); ++it) {
            bool ok = false;
            const int scene = it.key().toInt(&ok);
            const auto n = integer(it.value());
            if (!ok || scene < 0 || scene > 15 || !n || *n < 0 || *n > 255)
                fail(QStringLiteral("device: \"scenes\" maps scenes 0..15 to levels 0..255"));
            s.scenes[static_cast<std::size_t>(scene)] = static_cast<int>(*n);
        }
    } else if (!scenes.isUndefined()) {
        fail(QStringLiteral("device: \"scenes\" must be an array or an object"));
    }
    s.versionNumber = intField(e, "versionNumber", 0, 255, s.versionNumber, where);
    s.dimmingCurve = intField(e, "dimmingCurve", 0, 1, s.dimmingCurve, where);
    s.outputRange = intField(e, "outputRange", 0, 1, s.outputRange, where);
    s.loadRating = intField(e, "loadRating", 0, 255, s.loadRating, where);
    s.rmsLoadCurrent = intField(e, "rmsLoadCurrent", 0, 255, s.rmsLoadCurrent, where);
    s.lampFailure = boolField(e, "lampFailure", false, where);
    const QJsonValue colour = e.value(QStringLiteral("colourTemperature"));
    if (!colour.isUndefined()) {
        // Colour settings are accepted only when type 8 is the device type or one of the extra
        // types.
        const bool tunable = s.deviceType == 8 || std::find(s.extraTypes.begin(), s.extraTypes.end(), 8) != s.extraTypes.end();
        if (!tunable || !colour.isObject())
            fail(QStringLiteral("device: \"colourTemperature\" is an object, for gear of device type 8 only"));
        const QJsonObject c = colour.toObject();
        const QString in = QStringLiteral("device.colourTemperature");
        auto& tc = s.colour;
        tc.physicalCoolest = intField(c, "physicalCoolest", 1, 65534, tc.physicalCoolest, in);
        tc.physicalWarmest = intField(c, "physicalWarmest", 1, 65534, tc.physicalWarmest, in);
        // coolest and warmest default to the physical limits just read, so a narrowed physical
        // range also narrows the defaults.
        tc.coolest = intField(c, "coolest", 1, 65534, tc.physicalCoolest, in);
        tc.warmest = intField(c, "warmest", 1, 65534, tc.physicalWarmest, in);
        tc.current = intField(c, "current", 1, 65534, tc.current, in);
        // The whole chain must be ordered. For example, physical 153..370 with limits 200..300
        // needs "current" within 200..300.
        if (!(tc.physicalCoolest <= tc.coolest && tc.coolest <= tc.current && tc.current <= tc.warmest
              && tc.warmest <= tc.physicalWarmest))
            fail(QStringLiteral("device.colourTemperature: needs physicalCoolest <= coolest <= current <= warmest <= "
                                "physicalWarmest (mirek)"));
    }
    const QJsonValue emergency = e.value(QStringLiteral("emergency"));
    if (!emergency.isUndefined()) {
        // Emergency settings need type 1, either as the device type or among the extra types.
        const bool type1 = s.deviceType == 1 || std::find(s.extraTypes.begin(), s.extraTypes.end(), 1) != s.extraTypes.end();
        if (!type1 || !emergency.isObject())
            fail(QStringLiteral("device: \"emergency\" is an object, for gear of device type 1 only"));
        const QJsonObject m = emergency.toObject();
        const QString in = QStringLiteral("device.emergency");
        EmergencySettings em;
        em.ratedDurationMinutes = intField(m, "ratedDurationMinutes", 0, 510, em.ratedDurationMinutes, in);
        em.batteryCharge = intField(m, "batteryCharge", 0, 254, em.batteryCharge, in);
        em.emergencyLevel = intField(m, "emergencyLevel", 1, 254, em.emergencyLevel, in);
        em.functionTestInterval = intField(m, "functionTestInterval", 0, 255, em.functionTestInterval, in);
        em.durationTestInterval = intField(m, "durationTestInterval", 0, 97, em.durationTestInterval, in);
        em.prolongTime = intField(m, "prolongTime", 0, 255, em.prolongTime, in);
        const QJsonValue failures = m.value(QStringLiteral("failures"));
        // An absent "failures" gives an empty array, so no failure flags are set. A non-array
        // value is refused.
        if (!failures.isUndefined() && !failures.isArray())
            fail(QStringLiteral("device.emergency: \"failures\" lists battery, lamp, circuit or duration"));
        for (const QJsonValue& f : failures.toArray()) {
            const QString word = f.toString();
            if (word == QLatin1String("battery"))
                em.batteryFailure = true;
            else if (word == QLatin1String("lamp"))
                em.lampFailure = true;
            else if (word == QLatin1String("circuit"))
                em.circuitFailure = true;
            else if (word == QLatin1String("duration"))
                em.durationFailure = true;
            else
                fail(QStringLiteral("device.emergency: \"failures\" lists battery, lamp, circuit or duration, not \"%1\"")
                         .arg(f.isString() ? word : QStringLiteral("?")));
        }
        s.emergency = em;
    }
    // The version is stored big-endian in bank 0, with the high byte at location 9 and the low
    // byte at location 10.
    if (e.contains(QStringLiteral("firmware"))) {
        const int v = version(e.value(QStringLiteral("firmware")), QStringLiteral("device.firmware"));
        s.memory[0][9] = v >> 8;
        s.memory[0][10] = v & 0xFF;
    }
    // The diagnostics banks 205 and 206: true for plausible values, or an object of values.
    const QJsonValue diagnostics = e.value(QStringLiteral("diagnostics"));
    // true adds the default diagnostics banks, and an object adds them and then overrides single
    // values. false adds nothing. Any other type is refused.
    if (diagnostics.isBool() ? diagnostics.toBool() : diagnostics.isObject()) {
        addDefaultDiagnostics(s.memory);
        const QJsonObject d = diagnostics.toObject();
        for (auto it = d.begin(); it != d.end(); ++it) {
            const DiagnosticsKey* key = findDiagnosticsKey(it.key());
            const auto v = integer(it.value());
            if (!key || !v)
                fail(QStringLiteral("device.diagnostics: \"%1\" is not a diagnostics value (operatingTime, "
                                    "startCounter, supplyVoltage, ..., lightTemperature) with a number")
                         .arg(it.key()));
            const QString refused = setDiagnosticsValue(s.memory, *key, *v);
            if (!refused.isEmpty())
                fail(QStringLiteral("device.diagnostics.%1").arg(refused));
        }
    } else if (!diagnostics.isUndefined() && !diagnostics.isBool()) {
        fail(QStringLiteral("device: \"diagnostics\" must be true or an object of values"));
    }
    // Identity in memory bank 0 (the "memory" key's own bytes, read below, win over these).
    if (e.contains(QStringLiteral("gtin"))) {
        // The GTIN is six bytes, big-endian in bank 0 locations 3..8. For example, 0x0102030405 06
        // puts 0x01 at location 3 and 0x06 at location 8.
        const auto gtin = integer(e.value(QStringLiteral("gtin")));
        if (!gtin || *gtin < 0 || *gtin > 0xFFFFFFFFFFFFLL)
            fail(QStringLiteral("device: \"gtin\" must be a number 0..281474976710655 (6 bytes)"));
        for (int i = 0; i < 6; ++i)
            s.memory[0][3 + i] = static_cast<int>((*gtin >> (8 * (5 - i))) & 0xFF);
    }
    if (e.contains(QStringLiteral("serial"))) {
        QString hex = e.value(QStringLiteral("serial")).toString();
        hex.remove(QLatin1Char('-'));
        // Depends on versionNumber, which is parsed above. Version 1 takes 8 hex digits, and any
        // other version takes 16. The bytes go to bank 0 from location 11.
        const int length = s.versionNumber == 1 ? 4 : 8; // 102:2009 gear: four bytes
        bool ok = hex.size() == 2 * length;
        for (int i = 0; ok && i < length; ++i)
            s.memory[0][11 + i] = hex.mid(2 * i, 2).toInt(&ok, 16);
        if (!ok)
            fail(QStringLiteral("device: \"serial\" must be %1 hexadecimal digits (dashes allowed)").arg(2 * length));
    }
    // Raw memory bytes are written after firmware, diagnostics, GTIN and serial, so they overwrite
    // those bytes at the same locations.
    const QJsonObject memory = e.value(QStringLiteral("memory")).toObject();
    for (auto bank = memory.begin(); bank != memory.end(); ++bank) {
        bool ok = false;
        const int b = bank.key().toInt(&ok);
        if (!ok || b < 0 || b > 255 || !bank.value().isObject())
            fail(QStringLiteral("device.memory: \"%1\" must be a bank 0..255 holding {location: byte}").arg(bank.key()));
        const QJsonObject cells = bank.value().toObject();
        auto& target = s.memory[b];
        for (auto cell = cells.begin(); cell != cells.end(); ++cell) {
            bool okLoc = false;
            const int loc = cell.key().toInt(&okLoc);
            const auto v = integer(cell.value());
            if (!okLoc || loc < 0 || loc > 255 || !v || *v < 0 || *v > 255)
                fail(QStringLiteral("device.memory.%1: locations 0..255 hold bytes 0..255").arg(bank.key()));
            target[loc] = static_cast<int>(*v);
        }
        // For banks other than 0, a missing location 0 is set to the highest location the bank
        // holds. For example, bank 5 with locations 3 and 7 gets location 0 = 7. Entries added
        // earlier, such as diagnostics, count too.
        if (b != 0 && !target.count(0)) {
            int last = 0;
            for (const auto& [loc, value] : target)
                last = std::max(last, loc);
            target[0] = last;
        }
    }
    return s;
}

// The three built-in kinds. Each maker parses its entry and constructs the device, so parse errors
// surface from make().
DeviceFactory DeviceFactory::standard()
{
    DeviceFactory f;
    f.add(QStringLiteral("gear"), [](const QJsonObject& e, std::uint32_t seed) -> std::unique_ptr<DaliDevice> {
        return std::make_unique<ControlGear>(controlGearFromJson(e, seed));
    });
    f.add(QStringLiteral("quadris"), [](const QJsonObject& e, std::uint32_t seed) -> std::unique_ptr<DaliDevice> {
        return std::make_unique<QuadrisSensor>(quadrisFromJson(e, seed));
    });
    f.add(QStringLiteral("photix"), [](const QJsonObject& e, std::uint32_t seed) -> std::unique_ptr<DaliDevice> {
        return std::make_unique<PhotixDevice>(photixFromJson(e, seed));
    });
    return f;
}

std::unique_ptr<DaliDevice> DeviceFactory::make(const QJsonObject& entry, std::uint32_t seed) const
{
    // An entry without "kind" is control gear. An unknown kind fails with a message listing the
    // registered kinds.
    const QString kind = entry.value(QStringLiteral("kind")).toString(QStringLiteral("gear"));
    const auto maker = makers_.find(kind);
    if (maker == makers_.end()) {
        QStringList known;
        for (const auto& [k, m] : makers_)
            known << k;
        fail(QStringLiteral("device: unknown kind \"%1\" (known: %2)").arg(kind, known.join(QStringLiteral(", "))));
    }
    return maker->second(entry, seed);
}

// Parses the whole scenario. The seed defaults to 1 and feeds deviceSeed for every device
// position.
Scenario Scenario::fromJson(const QByteArray& json, const DeviceFactory& factory)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError)
        fail(QStringLiteral("not valid JSON at offset %1: %2").arg(error.offset).arg(error.errorString()));
    if (!doc.isObject())
        fail(QStringLiteral("the scenario must be a JSON object"));
    const QJsonObject root = doc.object();

    Scenario s;
    s.seed = static_cast<std::uint32_t>(intField(root, "seed", 0, 0x7FFFFFFF, 1, QStringLiteral("scenario")));
    // The programmer register set replaces the defaults before any "gateway" overrides, so the
    // overrides apply on top of it.
    if (root.value(QStringLiteral("programmer")).toBool())
        s.registers = Gateway::programmerRegisters();
    if (root.contains(QStringLiteral("gateway")))
        s.registers = gatewayFromJson(root.value(QStringLiteral("gateway")).toObject(), s.registers);

    const QJsonObject timing = root.value(QStringLiteral("timing")).toObject();
    const QString mode = timing.value(QStringLiteral("mode")).toString(QStringLiteral("instant"));
    if (mode != QStringLiteral("instant") && mode != QStringLiteral("real"))
        fail(QStringLiteral("timing: \"mode\" must be \"instant\" or \"real\""));
    s.timing.mode = mode == QStringLiteral("real") ? BusTiming::Mode::Real : BusTiming::Mode::Instant;
    if (timing.contains(QStringLiteral("speed"))) {
        const double speed = timing.value(QStringLiteral("speed")).toDouble(-1);
        if (!(speed > 0 && speed <= 1000))
            fail(QStringLiteral("timing: \"speed\" must be a number above 0 and at most 1000"));
        s.timing.speed = speed;
    }

    const QJsonValue devices = root.value(QStringLiteral("devices"));
    if (!devices.isUndefined() && !devices.isArray())
        fail(QStringLiteral("\"devices\" must be an array"));
    for (const QJsonValue& d : devices.toArray()) {
        if (!d.isObject())
            fail(QStringLiteral("every entry of \"devices\" must be an object"));
        QJsonObject entry = d.toObject();
        // "count" (1..64) copies the entry. It is removed so that each copy is parsed without it.
        const int count = intField(entry, "count", 1, 64, 1, QStringLiteral("device"));
        entry.remove(QStringLiteral("count"));
        // This test matches controlGearFromJson's own, so null or "none" means the copies stay
        // unaddressed.
        const bool addressed = entry.contains(QStringLiteral("shortAddress")) && !entry.value(QStringLiteral("shortAddress")).isNull()
            && entry.value(QStringLiteral("shortAddress")).toString() != QStringLiteral("none");
        const int first = addressed ? intField(entry, "shortAddress", 0, 63, 0, QStringLiteral("device")) : 0;
        // Consecutive addresses must stay within 0..63. For example, 4 devices from 60 take
        // 60..63, but from 62 they would reach 65 and are refused.
        if (addressed && first + count > 64)
            fail(QStringLiteral("device: %1 devices from short address %2 run past 63").arg(count).arg(first));
        // A given random address would repeat on every copy, so it is only allowed with a count of
        // 1.
        if (count > 1 && entry.contains(QStringLiteral("randomAddress")))
            fail(QStringLiteral("device: a \"randomAddress\" cannot be shared by %1 devices (\"count\")").arg(count));
        for (int i = 0; i < count; ++i) {
            QJsonObject one = entry;
            if (addressed)
                one[QStringLiteral("shortAddress")] = first + i;
            // Build once to check the entry now, with a clear message, rather than at start-up.
            try {
                // Uses the seed of the device's final position, the same as build() passes, so the
                // device checked here matches the one built later. The built device is discarded.
                factory.make(one, s.deviceSeed(s.devices.size()));
            } catch (const ScenarioError& e) {
                fail(QStringLiteral("devices[%1]: %2").arg(s.devices.size()).arg(QString::fromStdString(e.what())));
            }
            // The stored JSON carries the copy's own short address. An empty gear slot tells
            // build() to go through the factory.
            s.devices.push_back({one, std::nullopt});
        }
        // Checked after each entry is expanded, so the error names the whole line's total rather
        // than a single entry.
        if (s.devices.size() > 256)
            fail(QStringLiteral("a DALI line carries at most 256 simulated devices"));
    }
    return s;
}

Scenario Scenario::fromFile(const QString& path, const DeviceFactory& factory)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        fail(QStringLiteral("cannot read scenario file %1: %2").arg(path, file.errorString()));
    try {
        // Errors from the contents are re-raised with the file path in front.
        return fromJson(file.readAll(), factory);
    } catch (const ScenarioError& e) {
        fail(QStringLiteral("%1: %2").arg(path, QString::fromStdString(e.what())));
    }
}

// Builds a scenario without JSON: `count` gears of one type, addressed 0..count-1 when `addressed`
// is set, each seeded by its position.
Scenario Scenario::withControlGear(int count, int deviceType, bool addressed, std::uint32_t seed)
{
    Scenario s;
    s.seed = seed;
    for (int i = 0; i < count; ++i) {
        ControlGearSettings g;
        g.deviceType = deviceType;
        if (deviceType == 255)
            g.extraTypes = {6, 8};
        if (addressed)
            g.shortAddress = i;
        g.seed = s.deviceSeed(static_cast<std::size_t>(i));
        s.addControlGear(g);
    }
    return s;
}

Scenario& Scenario::addControlGear(const ControlGearSettings& settings)
{
    // Settings are kept as they are, with an empty JSON object. build() constructs ControlGear
    // from them directly, and returning *this allows chained calls.
    devices.push_back({QJsonObject{}, settings});
    return *this;
}

// Devices join the line in scenario order. JSON entries are rebuilt through the factory with the
// seed of their position, and direct settings become ControlGear without the factory.
std::unique_ptr<Gateway> Scenario::build(Clock* clock, const DeviceFactory& factory) const
{
    auto gateway = std::make_unique<Gateway>(registers, timing, clock);
    for (std::size_t i = 0; i < devices.size(); ++i) {
        const auto& d = devices[i];
        if (d.gear)
            gateway->line().addDevice(std::make_unique<ControlGear>(*d.gear));
        else
            gateway->line().addDevice(factory.make(d.json, deviceSeed(i)));
    }
    return gateway;
}

} // namespace brisa::sim

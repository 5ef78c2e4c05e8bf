/*
 * Builds the data and the shared display texts of a commissioning report. Device settings are
 * ProfileRecords in which negative values mark unanswered settings, and the text helpers turn them
 * into "--", "MASK", group lists and scene lists for output. reportFromProfile fills a report from
 * a saved profile. comparePlan attaches the differences between a plan and the report's records.
 * addEmergencyResults merges test-log results into the emergency section, while groups() and
 * unansweredCount() derive summary figures from the same device list.
 */
#include "core/report/CommissioningReport.h"

#include "BrisaVersion.h"

#include "core/network/DeviceKinds.h"

#include <QStringList>

namespace brisa::report {

using profiles::PlanDifference;
using profiles::ProfileRecord;

namespace {

QString u(const char* text) { return QString::fromUtf8(text); }

// Lists the set bits of one 8-bit group half as group numbers shifted by offset. Mask 0b1001 with
// offset 8 gives "8, 11", and a zero mask gives an empty string.
QString groupList(int mask, int offset)
{
    QStringList groups;
    for (int bit = 0; bit < 8; ++bit)
        if (mask & (1 << bit))
            groups << QString::number(offset + bit);
    return groups.join(QStringLiteral(", "));
}

// The report's name of a profile setting key.
QString settingName(const QString& key)
{
    // Known setting keys map to fixed report names by exact match.
    static const std::pair<const char*, const char*> names[] = {
        {"Fade_time", "Время перехода"}, {"Fade_rate", "Скорость перехода"}, {"Min", "Мин. уровень"},
        {"Max", "Макс. уровень"}, {"Sys_failure", "Уровень при сбое"}, {"Power_on", "Уровень при включении"},
    };
    for (const auto& [k, name] : names)
        if (key == QLatin1String(k))
            return u(name);
    // "Scene N" keeps everything after its six-character prefix, so "Scene 12" becomes "Сцена 12".
    // Any other key is shown unchanged.
    if (key.startsWith(QLatin1String("Scene ")))
        return u("Сцена ") + key.mid(6);
    return key;
}

} // namespace

QString programVersion() { return QStringLiteral(BRISA_VERSION); }

// Any negative value reads as unanswered, not only -1.
QString valueText(int value) { return value < 0 ? u(NoAnswer) : QString::number(value); }

// 255 is checked before the negative case, so 255 reads "MASK" while -1 still reads "--".
QString levelText(int value) { return value == 255 ? QStringLiteral("MASK") : valueText(value); }

QString typeText(int type)
{
    // The number stays visible next to its kind tag, so a known type always shows both.
    return type < 0 ? u(NoAnswer) : QStringLiteral("%1 %2").arg(type).arg(network::kindTagBare(type));
}

QString groupsText(const ProfileRecord& r)
{
    // Both halves unknown gives "--" and both zero gives "Нет". Otherwise each half is listed on
    // its own, and an unknown half shows as its range with "--".
    if (r.groupsLow < 0 && r.groupsHigh < 0)
        return u(NoAnswer);
    if (r.groupsLow == 0 && r.groupsHigh == 0)
        return u("Нет");
    QStringList parts;
    parts << (r.groupsLow < 0 ? u("0-7: --") : groupList(r.groupsLow, 0));
    parts << (r.groupsHigh < 0 ? u("8-15: --") : groupList(r.groupsHigh, 8));
    // A known half with no bits set yields an empty part that is dropped here, so a low half of
    // 0b101 with a high half of 0 reads "0, 2".
    parts.removeAll(QString());
    return parts.join(QStringLiteral(", "));
}

QString scenesText(const ProfileRecord& r)
{
    QStringList scenes;
    // Scenes holding 255 are left out, while an unanswered scene (-1) stays in as "k=--". Scenes 0
    // = 40 and 2 = 100 with all others 255 give "0=40 2=100".
    for (int k = 0; k < profiles::SceneCount; ++k) {
        const int v = r.scenes[static_cast<std::size_t>(k)];
        if (v != 255)
            scenes << QStringLiteral("%1=%2").arg(k).arg(valueText(v));
    }
    return scenes.isEmpty() ? u("Нет") : scenes.join(QLatin1Char(' '));
}

QString fadeText(const ProfileRecord& r)
{
    return QStringLiteral("%1 / %2").arg(valueText(r.fadeTime), valueText(r.fadeRate));
}

QString gtinText(const ReportDevice& d)
{
    // An empty string rather than "--" marks a value never asked, so the cell stays blank and
    // unansweredCount does not count it either.
    if (!d.identityAsked)
        return QString();
    return d.gtin.value_or(u(NoAnswer));
}

QString serialNumberText(const ReportDevice& d)
{
    if (!d.identityAsked)
        return QString();
    return d.serialNumber.value_or(u(NoAnswer));
}

QString firmwareText(const ReportDevice& d)
{
    if (!d.firmwareAsked)
        return QString();
    return d.firmware.value_or(u(NoAnswer));
}

QString colourTemperatureText(const ReportDevice& d)
{
    if (!d.colourTemperatureAsked)
        return QString();
    // The kelvin value is printed as a bare number without a unit.
    return d.colourTemperatureKelvin ? QString::number(*d.colourTemperatureKelvin) : u(NoAnswer);
}

QString optionalText(const std::optional<QString>& value) { return value.value_or(u(NoAnswer)); }

QString differenceText(const PlanDifference& d)
{
    const QString a = QStringLiteral("A%1 ").arg(d.address);
    // A negative value reads "нет ответа" in words rather than "--". Level settings go through
    // levelText, so 255 reads "MASK".
    auto show = [&](int v) { return v < 0 ? u("нет ответа") : d.level ? levelText(v) : valueText(v); };
    switch (d.kind) {
    case PlanDifference::Kind::Missing:
        return a + u("нет на линии (план: тип %1, \"%2\")").arg(typeText(d.planned), d.plannedName);
    case PlanDifference::Kind::NotPlanned:
        return a + u("нет в плане (линия: тип %1)").arg(typeText(d.found));
    case PlanDifference::Kind::OtherType:
        return a + u("тип: план %1, линия %2").arg(typeText(d.planned), typeText(d.found));
    // Packs the planned and found halves into temporary records, so group differences read exactly
    // like the report's groups column.
    case PlanDifference::Kind::Groups: {
        ProfileRecord planned, found;
        planned.groupsLow = d.planned;
        planned.groupsHigh = d.plannedHigh;
        found.groupsLow = d.found;
        found.groupsHigh = d.foundHigh;
        return a + u("группы: план %1, линия %2").arg(groupsText(planned), groupsText(found));
    }
    // Setting differences fall through to the generic line below. For address 5, Max planned 250
    // and found -1, it reads "A5 Макс. уровень: план 250, линия нет ответа".
    case PlanDifference::Kind::Setting:
        break;
    }
    return a + u("%1: план %2, линия %3").arg(settingName(d.setting), show(d.planned), show(d.found));
}

std::vector<ReportGroup> CommissioningReport::groups() const
{
    std::vector<ReportGroup> out;
    // Every group 0..15 is returned, even with no members. A device joins group g when the half
    // holding g is known and has bit g % 8 set, so group 11 checks bit 3 of groupsHigh.
    for (int g = 0; g < profiles::ProfileGroupCount; ++g) {
        ReportGroup group;
        group.number = g;
        group.name = groupNames[static_cast<std::size_t>(g)];
        for (const ReportDevice& d : devices) {
            const ProfileRecord& r = d.settings;
            // Only the half holding this group must be known. A device with an unknown high half
            // can still appear in low groups.
            const int half = g < 8 ? r.groupsLow : r.groupsHigh;
            if (half >= 0 && (half & (1 << (g % 8))))
                group.members.push_back(r.address);
        }
        out.push_back(group);
    }
    return out;
}

int CommissioningReport::unansweredCount() const
{
    int count = 0;
    if (gateway) {
        const GatewayIdentity& g = *gateway;
        // Each missing optional adds one through bool-to-int conversion, so a gateway whose image
        // was not read adds five.
        count += !g.type + !g.firmware + !g.mac + !g.ip + !g.port;
        for (const ReportField& f : g.settings)
            count += !f.value;
    }
    for (const ReportDevice& d : devices) {
        count += d.settings.missingValues();
        // Firmware, colour temperature, GTIN and serial number count only when they were asked.
        count += d.firmwareAsked && !d.firmware;
        count += d.colourTemperatureAsked && !d.colourTemperatureKelvin;
        count += d.identityAsked && !d.gtin;
        count += d.identityAsked && !d.serialNumber;
        for (const ReportField& f : d.sensorSettings)
            count += !f.value;
    }
    for (const ReportEmergencyUnit& unit : emergency)
        count += !unit.failure;
    return count;
}

std::vector<ProfileRecord> CommissioningReport::records() const
{
    std::vector<ProfileRecord> out;
    for (const ReportDevice& d : devices)
        out.push_back(d.settings);
    return out;
}

CommissioningReport reportFromProfile(const profiles::NetworkProfile& profile, ReportSource source,
                                      const QString& sourceFile)
{
    CommissioningReport report;
    report.created = QDateTime::currentDateTime();
    report.programVersion = programVersion();
    report.source = source;
    report.sourceFile = sourceFile;
    // Sorting the copy by address puts devices in address order whatever order the profile stores
    // them in. The gateway, plan and emergency section stay empty.
    std::vector<ProfileRecord> records = profile.records;
    std::sort(records.begin(), records.end(),
              [](const ProfileRecord& a, const ProfileRecord& b) { return a.address < b.address; });
    for (const ProfileRecord& r : records) {
        ReportDevice d;
        d.settings = r;
        report.devices.push_back(d);
    }
    // Without names in the profile, the group names stay empty strings.
    if (profile.groupNames)
        report.groupNames = *profile.groupNames;
    return report;
}

void comparePlan(CommissioningReport& report, const profiles::NetworkProfile& plan, const QString& planFile)
{
    // Compares against the report's current records and replaces any earlier comparison.
    report.plan = PlanComparison{planFile, profiles::comparePlan(plan, report.records())};
}

bool ReportEmergencyUnit::failed() const
{
    // A missing test record does not count as failed. A unit with no status at all does count as
    // failed, as does any Faults bit in its status byte.
    const auto testFailed = [](const std::optional<emergency::TestRecord>& t) { return t && t->failed(); };
    return !failure || (*failure & emergency::failure::Faults) != 0 || testFailed(lastFunctionTest)
        || testFailed(lastDurationTest);
}

QString emergencyFailuresText(const ReportEmergencyUnit& unit)
{
    if (!unit.failure)
        return QStringLiteral("нет ответа");
    // Only the Faults bits are named. With none set, the unit reads "исправен".
    const QStringList texts = emergency::failureTexts(*unit.failure & emergency::failure::Faults);
    return texts.isEmpty() ? QStringLiteral("исправен") : texts.join(QStringLiteral(", "));
}

QString emergencyTestText(const std::optional<emergency::TestRecord>& test)
{
    if (!test)
        return QStringLiteral("нет данных");
    // The result text is followed by the end time as day.month.year hours:minutes.
    return emergency::resultText(test->kind, test->result) + QLatin1Char(' ')
        + test->ended.toString(QStringLiteral("dd.MM.yyyy HH:mm"));
}

void addEmergencyResults(CommissioningReport& report, const std::vector<emergency::TestRecord>& log)
{
    // Each unit scans the whole log, and every matching record overwrites the one before, so the
    // last match in log order is kept for each slot. Any kind other than Function fills the
    // duration slot, and units absent from the log keep their earlier results.
    for (ReportEmergencyUnit& unit : report.emergency)
        for (const emergency::TestRecord& r : log) {
            if (r.address != unit.address)
                continue;
            (r.kind == emergency::TestKind::Function ? unit.lastFunctionTest : unit.lastDurationTest) = r;
        }
}

} // namespace brisa::report

#pragma once

#include "core/profiles/NetworkProfile.h"
#include "core/profiles/ProfileComparison.h"
#include "core/emergency/TestLog.h"

#include <QDateTime>
#include <QString>

#include <array>
#include <optional>
#include <vector>

namespace brisa::report {

// The text of a value that did not answer (or that a profile does not hold).
inline constexpr const char* NoAnswer = "--";

// A labelled value of the gateway or a sensor; nullopt when it did not answer.
struct ReportField {
    QString label;
    std::optional<QString> value;

    friend bool operator==(const ReportField&, const ReportField&) = default;
};

// The gateway the line was read through.
struct GatewayIdentity {
    std::optional<QString> type;
    std::optional<QString> firmware;
    std::optional<QString> mac;
    std::optional<QString> ip;
    std::optional<int> port;
    std::vector<ReportField> settings; // mask, default gateway, unit id, monitor port, RTU values
};

// One device: its settings as the profile save reads them (-1 where unanswered), its firmware and
// the Quadris or Photix settings.
struct ReportDevice {
    profiles::ProfileRecord settings;
    // The firmware is asked on the line only (a profile does not hold it); nullopt when the
    // device did not tell it.
    bool firmwareAsked = false;
    std::optional<QString> firmware;
    // The current colour temperature of tunable-white gear in kelvin, asked on the line only of
    // gear of device type 8 (or several types) that reports the capability; nullopt when the gear
    // did not tell it.
    bool colourTemperatureAsked = false;
    std::optional<int> colourTemperatureKelvin;
    // GTIN (decimal) and serial number (the identification number in hexadecimal) from memory
    // bank 0, asked on the line only of luminaires; nullopt when the gear did not tell them.
    bool identityAsked = false;
    std::optional<QString> gtin;
    std::optional<QString> serialNumber;
    std::vector<ReportField> sensorSettings;
};

struct ReportGroup {
    int number = 0;
    QString name;             // empty when unnamed
    std::vector<int> members; // addresses
};

// An emergency unit (device type 1): its failures read on the line and its latest test results
// from the test log.
struct ReportEmergencyUnit {
    int address = 0;
    std::optional<int> failure;       // the failure status byte; nullopt when it did not answer
    std::optional<int> batteryCharge; // 0..254, 255 unknown
    std::optional<emergency::TestRecord> lastFunctionTest;
    std::optional<emergency::TestRecord> lastDurationTest;
    // A failure read, a unit that did not answer, or a latest test that did not pass.
    bool failed() const;
};

enum class ReportSource { Line, ProfileFile, EditorStore };

// The planned-against-found comparison.
struct PlanComparison {
    QString planFile;
    std::vector<profiles::PlanDifference> differences;
};

// Everything a commissioning report shows.
struct CommissioningReport {
    QString site;
    QDateTime created;
    QString programVersion;
    ReportSource source = ReportSource::Line;
    QString sourceFile; // the profile file a report from a profile was made of
    std::optional<GatewayIdentity> gateway; // only for a report from the line
    std::vector<ReportDevice> devices;      // in address order
    std::array<QString, profiles::ProfileGroupCount> groupNames;
    std::optional<PlanComparison> plan;
    // The section "Аварийное освещение": only a report from the line with emergency units has it.
    std::vector<ReportEmergencyUnit> emergency;

    // Groups 0..15 with their names and members (devices whose group halves are both known).
    std::vector<ReportGroup> groups() const;
    // Every value printed as "--": unanswered settings, firmware and sensor values, and the
    // gateway's identity fields.
    int unansweredCount() const;
    // The records, for the comparison.
    std::vector<profiles::ProfileRecord> records() const;
};

// The program version the report names ("3.11").
QString programVersion();

// A report of a profile (a file or the editor's store): devices, groups and names, no gateway.
CommissioningReport reportFromProfile(const profiles::NetworkProfile& profile, ReportSource source,
                                      const QString& sourceFile = QString());

// Adds the comparison with a plan.
void comparePlan(CommissioningReport& report, const profiles::NetworkProfile& plan, const QString& planFile);

// Texts shared by the CSV and the PDF.
QString valueText(int value);         // "--" for -1
QString levelText(int value);         // "MASK" for 255, "--" for -1
QString typeText(int type);           // "6 LED", "--"
QString groupsText(const profiles::ProfileRecord& record); // "0, 3", "Нет", "--" where a half is unknown
QString scenesText(const profiles::ProfileRecord& record); // "0=40 2=100" (MASK scenes left out), "Нет"
QString fadeText(const profiles::ProfileRecord& record);   // "4 / 7"
QString firmwareText(const ReportDevice& device);          // "2.7", "--", "" when not asked
QString colourTemperatureText(const ReportDevice& device); // "4000", "--", "" when not asked
QString gtinText(const ReportDevice& device);              // "4012345678901", "--", "" when not asked
QString serialNumberText(const ReportDevice& device);      // "00112233445566AF", "--", "" when not asked
QString optionalText(const std::optional<QString>& value); // "--" when empty
// The emergency section's texts: "исправен" / the failures / "нет ответа"; a test result
// ("пройден 17.12.2026", "не пройден: неисправность батареи 17.12.2026", "нет данных").
QString emergencyFailuresText(const ReportEmergencyUnit& unit);
QString emergencyTestText(const std::optional<emergency::TestRecord>& test);
// Puts the latest function and duration test result of each unit of the section from the log.
void addEmergencyResults(CommissioningReport& report, const std::vector<emergency::TestRecord>& log);
// A difference in the report's words ("A5 Макс. уровень: план 250, линия 100").
QString differenceText(const profiles::PlanDifference& difference);

} // namespace brisa::report

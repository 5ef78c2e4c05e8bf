#pragma once

#include "core/emergency/EmergencyGear.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <map>
#include <optional>
#include <vector>

namespace brisa::emergency {

// One test result read from a unit.
struct TestRecord {
    qint64 id = 0;          // given by the log
    int address = 0;
    QString serial;         // memory bank 0 identification number, empty when not read
    TestKind kind = TestKind::Function;
    QDateTime started;
    QDateTime ended;
    TestResult result;
    std::optional<int> batteryCharge;  // 0..254 (255 unknown)
    std::optional<int> durationResult; // 2-minute units, duration tests
    std::optional<int> failure;        // the failure status byte when it answered

    bool failed() const { return result.outcome != TestOutcome::Passed; }
};

// The emergency test log: every test result read, kept in an SQLite file of its own in the data
// folder ("emergency-log.sqlite"), the way the monitor keeps its traffic journal. A log that
// cannot be opened or written says why (problem()) and loses nothing already kept.
class TestLog {
public:
    explicit TestLog(QString path = defaultPath());
    ~TestLog();
    TestLog(const TestLog&) = delete;
    TestLog& operator=(const TestLog&) = delete;

    static QString defaultPath();
    static constexpr const char* FileName = "emergency-log.sqlite";

    bool open();
    bool isOpen() const { return open_; }
    const QString& problem() const { return problem_; }
    const QString& path() const { return path_; }

    // Keeps a record; false (with problem()) when it could not be written.
    bool add(TestRecord record);
    // Every record, oldest first; empty (with problem()) when it cannot be read.
    std::vector<TestRecord> records() const;
    // The newest record of each unit.
    std::map<int, TestRecord> latest() const;

private:
    QString path_;
    QString connection_;
    bool open_ = false;
    mutable QString problem_;
};

// The log as a spreadsheet file: UTF-8 with a byte-order mark, ";" between the fields, CR LF, a
// header row and one row per result read, the unit's address first.
QByteArray testLogCsv(const std::vector<TestRecord>& records);
// The row texts shared by the CSV, the report and the page.
QString chargeCell(const TestRecord& r);
QString durationCell(const TestRecord& r);
QString failuresCell(const TestRecord& r);

} // namespace brisa::emergency

/*
 * Keeps emergency test results in a SQLite table and exports them as CSV. Each TestLog gets its
 * own named Qt SQL connection, made by open(), which also creates the table, and removed in the
 * destructor. add() stores a TestRecord with times as UTC ISO text and the outcome as a word.
 * records() reads them back in id order with local times, and latest() keeps the newest record per
 * address. The cell helpers and testLogCsv render records for export.
 */
#include "core/emergency/TestLog.h"

#include "core/platform/CsvText.h"
#include "core/platform/DataFolder.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QVariant>

#include <atomic>

namespace brisa::emergency {

namespace {

// Atomic, so logs made on different threads still get distinct connection names and never share or
// replace one connection.
std::atomic<int> connectionCounter{0};

// An empty optional becomes a null QVariant and is stored as SQL NULL. readOptional reverses this,
// so a missing value comes back empty rather than 0.
QVariant optionalInt(const std::optional<int>& v) { return v ? QVariant(*v) : QVariant(); }
std::optional<int> readOptional(const QVariant& v)
{
    if (v.isNull())
        return std::nullopt;
    return v.toInt();
}

// Stable text keys for the outcome column. outcomeOf maps them back, and any unknown key reads as
// NoAnswer.
QString outcomeKey(TestOutcome o)
{
    switch (o) {
    case TestOutcome::Running: return QStringLiteral("running");
    case TestOutcome::Passed: return QStringLiteral("passed");
    case TestOutcome::Failed: return QStringLiteral("failed");
    case TestOutcome::NotStarted: return QStringLiteral("not-started");
    case TestOutcome::NoAnswer: break;
    }
    return QStringLiteral("no-answer");
}

TestOutcome outcomeOf(const QString& key)
{
    if (key == QLatin1String("running"))
        return TestOutcome::Running;
    if (key == QLatin1String("passed"))
        return TestOutcome::Passed;
    if (key == QLatin1String("failed"))
        return TestOutcome::Failed;
    if (key == QLatin1String("not-started"))
        return TestOutcome::NotStarted;
    return TestOutcome::NoAnswer;
}

// An invalid time gives an empty cell.
QString timeText(const QDateTime& t) { return t.isValid() ? t.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) : QString(); }

} // namespace

QString chargeCell(const TestRecord& r) { return chargeText(r.batteryCharge); }

// Stored in 2-minute units, so 45 shows as "90" minutes. Function tests leave the cell blank; a
// missing duration result shows "--".
QString durationCell(const TestRecord& r)
{
    if (r.kind != TestKind::Duration)
        return {};
    return r.durationResult ? QString::number(*r.durationResult * 2) : QStringLiteral("--");
}

// Names only the fault bits, not the test-failed bits. A missing byte shows "--" and no faults
// gives an empty cell.
QString failuresCell(const TestRecord& r)
{
    if (!r.failure)
        return QStringLiteral("--");
    return failureTexts(*r.failure & failure::Faults).join(QStringLiteral(", "));
}

// Each instance gets its own name: brisa-emergency-0, brisa-emergency-1, and so on.
TestLog::TestLog(QString path)
    : path_(std::move(path)), connection_(QStringLiteral("brisa-emergency-%1").arg(connectionCounter++))
{
}

TestLog::~TestLog()
{
    if (!QSqlDatabase::contains(connection_))
        return;
    {
        // The handle lives in an inner scope so it is destroyed before removeDatabase; Qt warns
        // when a connection is removed while still in use.
        QSqlDatabase db = QSqlDatabase::database(connection_, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(connection_);
}

QString TestLog::defaultPath()
{
    const QString path = dataFilePath(QString::fromLatin1(FileName));
    // Falls back to the bare file name when no data folder path is available.
    return path.isEmpty() ? QString::fromLatin1(FileName) : path;
}

bool TestLog::open()
{
    // Calling open() again after success does nothing. After a failure open_ stays false, so a
    // later call tries again.
    if (open_)
        return true;
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection_);
    db.setDatabaseName(path_);
    if (!db.open()) {
        problem_ = QStringLiteral("Не удалось открыть журнал тестов %1: %2").arg(path_, db.lastError().text());
        return false;
    }
    QSqlQuery q(db);
    // The WAL journal and the table creation must both succeed before the log counts as open.
    const bool made = q.exec(QStringLiteral("PRAGMA journal_mode=WAL"))
        && q.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS tests ("
                                 "id INTEGER PRIMARY KEY AUTOINCREMENT, address INTEGER NOT NULL, serial TEXT,"
                                 "kind TEXT NOT NULL, started TEXT, ended TEXT, outcome TEXT NOT NULL,"
                                 "reason INTEGER NOT NULL DEFAULT 0, battery INTEGER, duration INTEGER, failure INTEGER)"));
    if (!made) {
        problem_ = QStringLiteral("Не удалось открыть журнал тестов %1: %2").arg(path_, q.lastError().text());
        return false;
    }
    open_ = true;
    problem_.clear();
    return true;
}

bool TestLog::add(TestRecord r)
{
    // add() opens the log on demand, unlike records(), which needs an earlier open().
    if (!open())
        return false;
    QSqlQuery q(QSqlDatabase::database(connection_, false));
    q.prepare(QStringLiteral("INSERT INTO tests (address, serial, kind, started, ended, outcome, reason, battery, duration,"
                             " failure) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
    q.addBindValue(r.address);
    q.addBindValue(r.serial);
    q.addBindValue(testKindWord(r.kind));
    // Times are stored as UTC ISO text, so the stored text does not depend on the local time zone.
    // records() converts them back to local time.
    q.addBindValue(r.started.toUTC().toString(Qt::ISODate));
    q.addBindValue(r.ended.toUTC().toString(Qt::ISODate));
    q.addBindValue(outcomeKey(r.result.outcome));
    q.addBindValue(static_cast<int>(r.result.reason));
    q.addBindValue(optionalInt(r.batteryCharge));
    // A duration result is stored only for duration tests; every other test gets NULL.
    q.addBindValue(optionalInt(r.kind == TestKind::Duration ? r.durationResult : std::nullopt));
    q.addBindValue(optionalInt(r.failure));
    if (!q.exec()) {
        problem_ = QStringLiteral("Не удалось записать в журнал тестов %1: %2").arg(path_, q.lastError().text());
        return false;
    }
    return true;
}

std::vector<TestRecord> TestLog::records() const
{
    std::vector<TestRecord> out;
    // Only reports that the log is not open; it never opens it.
    if (!open_) {
        problem_ = QStringLiteral("Журнал тестов не открыт: %1").arg(path_);
        return out;
    }
    QSqlQuery q(QSqlDatabase::database(connection_, false));
    if (!q.exec(QStringLiteral("SELECT id, address, serial, kind, started, ended, outcome, reason, battery, duration,"
                               " failure FROM tests ORDER BY id"))) {
        problem_ = QStringLiteral("Не удалось прочитать журнал тестов %1: %2").arg(path_, q.lastError().text());
        return out;
    }
    while (q.next()) {
        TestRecord r;
        r.id = q.value(0).toLongLong();
        r.address = q.value(1).toInt();
        r.serial = q.value(2).toString();
        // Any kind other than "duration" reads back as a function test.
        r.kind = q.value(3).toString() == QLatin1String("duration") ? TestKind::Duration : TestKind::Function;
        r.started = QDateTime::fromString(q.value(4).toString(), Qt::ISODate).toLocalTime();
        r.ended = QDateTime::fromString(q.value(5).toString(), Qt::ISODate).toLocalTime();
        r.result.outcome = outcomeOf(q.value(6).toString());
        const int reason = q.value(7).toInt();
        // The reason is stored as the enum's integer. A value outside None..DidNotStart reads back
        // as None.
        r.result.reason = reason >= 0 && reason <= static_cast<int>(TestReason::DidNotStart) ? static_cast<TestReason>(reason)
                                                                                            : TestReason::None;
        r.batteryCharge = readOptional(q.value(8));
        r.durationResult = readOptional(q.value(9));
        r.failure = readOptional(q.value(10));
        // result.failure mirrors the stored byte, or 0 when it is NULL.
        r.result.failure = r.failure.value_or(0);
        out.push_back(std::move(r));
    }
    return out;
}

std::map<int, TestRecord> TestLog::latest() const
{
    std::map<int, TestRecord> out;
    // Records come in id order, so a later row overwrites an earlier one and only the newest per
    // address remains.
    for (TestRecord& r : records())
        out[r.address] = std::move(r);
    return out;
}

QByteArray testLogCsv(const std::vector<TestRecord>& records)
{
    // Every cell is the program's own text (numbers, times, results, the serial in hexadecimal).
    QByteArray out = csv::ByteOrderMark;
    const auto row = [&out](const QStringList& fields) {
        QStringList quoted;
        for (const QString& f : fields)
            quoted << csv::field(f);
        out += csv::row(quoted).toUtf8();
    };
    row({QStringLiteral("Адрес"), QStringLiteral("Серийный номер"), QStringLiteral("Тест"), QStringLiteral("Начало"),
         QStringLiteral("Конец"), QStringLiteral("Результат"), QStringLiteral("Заряд батареи"),
         QStringLiteral("Продолжительность, мин"), QStringLiteral("Неисправности")});
    for (const TestRecord& r : records)
        row({QString::number(r.address), r.serial, testKindText(r.kind), timeText(r.started), timeText(r.ended),
             resultText(r.kind, r.result), chargeCell(r), durationCell(r), failuresCell(r)});
    return out;
}

} // namespace brisa::emergency

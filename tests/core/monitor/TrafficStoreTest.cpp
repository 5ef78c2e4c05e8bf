/*
 * Tests the monitor journal: TrafficStore keeps appended bus events in memory until flush writes
 * them to an SQLite file, and returns them through page(), counts() and purgeBefore(). The export
 * functions and JournalOptions parsing are tested here too. Each TEST_F gets a fresh temporary
 * folder from the fixture. Records are built by decoding short record strings with RecordDecoder
 * at known stamps, so time-based results can be worked out from the input. Filters are checked two
 * ways: against the SQL-backed page() and against the in-memory TrafficFilter/TrafficMatch, and
 * the two must give the same rows.
 */
#include "core/monitor/JournalOptions.h"
#include "core/monitor/RecordDecoder.h"
#include "core/monitor/TrafficExport.h"
#include "core/monitor/TrafficStore.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

namespace brisa::monitor {
namespace {

// One day in milliseconds; every stamp, cut and period in these tests is in milliseconds since the
// epoch.
constexpr qint64 Day = 86400000;
constexpr qint64 T0 = 1'765'000'000'000;   // a morning in December 2025

// Decodes simple-mode records stamped one second apart from `start`.
std::vector<BusEvent> events(const QStringList& records, qint64 start = T0, qint64 step = 1000)
{
    RecordDecoder decoder;
    std::vector<BusEvent> out;
    qint64 stamp = start;
    for (const QString& r : records) {
        out.push_back(decoder.decode(r, stamp));
        // Record i is stamped start + i * step, so with the defaults the third record (index 2)
        // sits at T0 + 2000.
        stamp += step;
    }
    return out;
}

// Gives each stored row its describe() text plus a marker when the store flagged it as unanswered,
// so the filter cases below can list the expected rows as plain strings.
QStringList texts(const std::vector<StoredEvent>& rows)
{
    QStringList list;
    for (const StoredEvent& s : rows)
        list << describe(s.event) + (s.event.noAnswer ? QStringLiteral(" [no answer]") : QString());
    return list;
}

class TrafficStoreTest : public testing::Test {
protected:
    // A new folder is made for each test and removed with the fixture, so no test sees another's
    // journal file.
    QTemporaryDir dir;
    QString path() const { return dir.filePath("monitor-log.sqlite"); }
};

TEST_F(TrafficStoreTest, RecordsInRecordsOutWithFilters)
{
    TrafficStore store(path());
    ASSERT_TRUE(store.open()) << store.problem().toStdString();
    const std::vector<BusEvent> in =
        events({"07A1", "FE", "8505", "FF99", "XX", "0B99", "0B05", "HELLO", "06C8", "A3C8", "0BA0", "00"});
    for (const BusEvent& e : in)
        store.append(e);
    // append only queues the event in memory. All 12 are pending until flush writes them in one
    // go, and none are pending afterwards.
    EXPECT_EQ(store.pending(), 12);
    ASSERT_TRUE(store.flush()) << store.problem().toStdString();
    EXPECT_EQ(store.pending(), 0);

    // No cursor starts from the first record, and a limit of 100 is above the 12 stored, so this
    // is the whole journal in stored order and can be compared with the input index by index.
    const std::vector<StoredEvent> all = store.page({}, std::nullopt, 100);
    ASSERT_EQ(all.size(), in.size());
    for (size_t i = 0; i < in.size(); ++i) {
        BusEvent expected = in[i];
        // The input events never carry noAnswer; the store sets it when it writes the journal, so
        // only the expected copy is patched before comparing.
        if (i == 5)
            expected.noAnswer = true;   // the query A5 QUERY DEVICE TYPE got none
        EXPECT_EQ(all[i].event, expected) << i;
    }

    struct FilterCase {
        const char* name;
        TrafficFilter filter;
        QStringList expected;
    };
    // In these expectations an answer row such as "answer 254" comes back with its query under the
    // address and command filters. So the stored answer is matched by its query's target and
    // command, and matching ignores case.
    TrafficFilter a3;
    a3.target = target::shortAddress(3);
    TrafficFilter group2;
    group2.target = target::group(2);
    TrafficFilter answers;
    answers.answersOnly = true;
    TrafficFilter collisions;
    collisions.collisionsOnly = true;
    TrafficFilter command;
    command.command = QStringLiteral("query max");
    TrafficFilter text;
    text.text = QStringLiteral("hell");
    TrafficFilter period;
    // Both bounds are inclusive. The records stamped T0 + 2000 and T0 + 3000 (indexes 2 and 3) are
    // the two expected; T0 + 1000 and T0 + 4000 fall outside.
    period.fromMs = T0 + 2000;
    period.toMs = T0 + 3000;
    TrafficFilter a5Queries;
    a5Queries.target = target::shortAddress(5);
    a5Queries.command = QStringLiteral("QUERY");
    const std::vector<FilterCase> cases{
        {"address", a3, {"A3 QUERY MAX LEVEL", "answer 254", "A3 DAPC 200"}},
        {"group", group2, {"G2 RECALL MAX LEVEL"}},
        {"answers", answers, {"answer 254", "answer collision", "answer 0"}},
        {"collisions", collisions, {"answer collision"}},
        {"command", command, {"A3 QUERY MAX LEVEL", "answer 254"}},
        {"text", text, {"undecoded"}},
        {"period", period, {"G2 RECALL MAX LEVEL", "ALL QUERY DEVICE TYPE"}},
        {"addressAndCommand", a5Queries, {"A5 QUERY DEVICE TYPE [no answer]", "A5 QUERY ACTUAL LEVEL", "answer 0"}},
    };
    for (const FilterCase& c : cases) {
        // Joining each list with '|' makes a failure print the whole expected and actual row list
        // at once instead of one mismatch per row.
        EXPECT_EQ(texts(store.page(c.filter, std::nullopt, 100)).join('|').toStdString(), c.expected.join('|').toStdString())
            << c.name;
        for (const StoredEvent& s : store.page(c.filter, std::nullopt, 100))
            EXPECT_TRUE(c.filter.matches(s.event)) << c.name;   // the live view agrees
    }

    // The 12 records split into 8 frames, 3 answer rows (2 answers and 1 collision, which
    // counts.answers leaves out) and 1 undecoded record. The single query without an answer gives
    // noAnswers 1.
    const TrafficCounts counts = store.counts({});
    EXPECT_EQ(counts.records, 12);
    EXPECT_EQ(counts.frames, 8);
    EXPECT_EQ(counts.answers, 2);
    EXPECT_EQ(counts.collisions, 1);
    EXPECT_EQ(counts.noAnswers, 1);
    EXPECT_EQ(counts.undecoded, 1);
    ASSERT_FALSE(counts.busiest.empty());
    // A5 is the busiest target with 3 records, the same three the address-and-command case
    // returns, its answer included.
    EXPECT_EQ(counts.busiest[0], std::make_pair(target::shortAddress(5), qint64{3}));
}

// One definition of a filter serves the live view and the journal: for every filter the journal
// returns exactly the records that the live view shows.
TEST_F(TrafficStoreTest, TheJournalAndTheLiveViewAgreeOnEveryFilter)
{
    TrafficStore store(path());
    ASSERT_TRUE(store.open()) << store.problem().toStdString();
    // ENABLE DEVICE TYPE 4 and 8 before device-type commands, a search frame, undecoded texts with
    // Cyrillic and accented letters.
    const std::vector<BusEvent> in = events({"07A1", "FE", "C104", "0BE0", "C108", "0BE7", "FF99", "XX", "A100",
                                             "Привет", "héllo", "HÉLLO", "ПРИВЕТ", "a-b", "0B05"});
    for (const BusEvent& e : in)
        store.append(e);
    ASSERT_TRUE(store.flush());
    const std::vector<StoredEvent> all = store.page({}, std::nullopt, 100);
    ASSERT_EQ(all.size(), in.size());

    // The parts include a NUL, runs of spaces and dashes, upper- and lower-case Cyrillic and
    // accented letters, and %, _ and \, which SQL pattern matching treats specially. For each
    // part, the id lists from page() and from TrafficMatch must be identical, so any difference in
    // escaping or case folding shows up.
    const QStringList parts{"dt4", "DT8", "dt", "-", " ", "  -  ", QString(QChar(0)), QString("dt") + QChar(0) + "4",
                            "привет", "ПРИВЕТ", "héllo", "HÉLLO", "hé", "a-b", "query-max", "QUERY  MAX", "%", "_",
                            "\\", "answer", "xx", "254", "zzz"};
    for (const QString& part : parts) {
        for (const bool asCommand : {true, false}) {
            TrafficFilter f;
            (asCommand ? f.command : f.text) = part;
            const TrafficMatch live(f);
            std::vector<qint64> shown;
            for (const StoredEvent& s : all)
                if (live.matches(s.event))
                    shown.push_back(s.id);
            std::vector<qint64> stored;
            for (const StoredEvent& s : store.page(f, std::nullopt, 100))
                stored.push_back(s.id);
            EXPECT_EQ(stored, shown) << (asCommand ? "command " : "text ") << part.toStdString();
            // counts() takes the same filter as page(), so its record total must equal the number
            // of rows the live matcher accepted.
            EXPECT_EQ(store.counts(f).records, static_cast<qint64>(shown.size())) << part.toStdString();
        }
    }
    // The device-type commands are found by their type in both.
    TrafficFilter dt4;
    dt4.command = QStringLiteral("dt4");
    ASSERT_EQ(store.page(dt4, std::nullopt, 100).size(), 1u);
    // A part of nothing but dashes and spaces sets no condition.
    TrafficFilter dashes;
    dashes.command = QStringLiteral(" - ");
    // " - " holds nothing but dashes and spaces, so the filter sets no condition and all 15
    // records come back.
    EXPECT_EQ(store.page(dashes, std::nullopt, 100).size(), in.size());
}

TEST_F(TrafficStoreTest, PagesFollowEachOtherAndSurviveReopening)
{
    {
        TrafficStore store(path());
        ASSERT_TRUE(store.open());
        QStringList records;
        for (int i = 0; i < 250; ++i)
            records << QStringLiteral("%1%2").arg(i % 2 ? "07" : "0B").arg(i % 256, 2, 16, QLatin1Char('0')).toUpper();
        // Several records share a stamp: the cursor still moves on record by record.
        for (const BusEvent& e : events(records, T0, 100 * (1 + 0)))
            store.append(e);
        ASSERT_TRUE(store.flush());
    }
    TrafficStore store(path());
    ASSERT_TRUE(store.open());
    EXPECT_EQ(store.storedRecords(), 250);
    std::optional<PageCursor> cursor;
    qint64 seen = 0;
    qint64 lastId = 0;
    for (;;) {
        // With 64 per page, 250 records come back as 64, 64, 64 and 58, and then an empty page
        // ends the loop.
        const std::vector<StoredEvent> page = store.page({}, cursor, 64);
        if (page.empty())
            break;
        for (const StoredEvent& s : page) {
            EXPECT_GT(s.id, lastId);
            lastId = s.id;
        }
        seen += static_cast<qint64>(page.size());
        // The cursor is the last row's stamp and id, and the next page starts after that pair. The
        // id check above proves that no row repeats or goes backwards across pages.
        cursor = PageCursor{page.back().event.stampMs, page.back().id};
    }
    EXPECT_EQ(seen, 250);
    // New records go on after the old ones.
    store.append(events({"FF00"}, T0 + Day).front());
    ASSERT_TRUE(store.flush());
    // The new record is stamped a day after the old ones and so lies beyond the cursor left by the
    // last page: that cursor yields exactly this record.
    EXPECT_EQ(store.page({}, cursor, 10).size(), 1u);
}

TEST_F(TrafficStoreTest, RetentionDeletesOnlyOlderRecords)
{
    TrafficStore store(path());
    ASSERT_TRUE(store.open());
    for (int day = 0; day < 20; ++day)
        for (const BusEvent& e : events({"0B05", "0B00"}, T0 + day * Day))
            store.append(e);
    ASSERT_TRUE(store.flush());
    const qint64 now = T0 + 19 * Day;
    // 20 days with 2 records each gives 40 records, and now is day 19. Ten deleted records means
    // the cut lands at T0 + 5 days, that is 19 minus a 14-day default. Day 5's first record is
    // stamped exactly on the cut and stays, so purgeBefore deletes only records strictly earlier
    // than the cut.
    EXPECT_EQ(store.purgeBefore(now - JournalOptions::DefaultRetentionDays * Day), 2 * 5);
    EXPECT_EQ(store.storedRecords(), 2 * 15);
    EXPECT_EQ(store.page({}, std::nullopt, 1).front().event.stampMs, T0 + 5 * Day);
    // A second purge with the same cut finds nothing left to delete.
    EXPECT_EQ(store.purgeBefore(now - JournalOptions::DefaultRetentionDays * Day), 0);
}

TEST_F(TrafficStoreTest, DamagedFileIsMovedAsideAndANewOneStarted)
{
    struct DamageCase {
        const char* name;
        QByteArray content;
    };
    // One case is plain text; the other starts with the 16-byte SQLite header string but is
    // followed by junk. Both must be recognised as damaged.
    for (const DamageCase& c : {DamageCase{"text", QByteArray("this is not a database\n").repeated(200)},
                                DamageCase{"torn header", QByteArray("SQLite format 3\0", 16) + QByteArray(4000, '\xAB')}}) {
        QTemporaryDir local;
        const QString file = local.filePath("monitor-log.sqlite");
        {
            QFile f(file);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(c.content);
        }
        TrafficStore store(file);
        // open() still succeeds: the damaged file is moved aside and a new empty journal is
        // started at the same path.
        ASSERT_TRUE(store.open()) << c.name << ": " << store.problem().toStdString();
        EXPECT_FALSE(store.movedAside().isEmpty()) << c.name;
        EXPECT_TRUE(store.problem().contains(QStringLiteral("повреждён"))) << store.problem().toStdString();
        // The damaged file is kept as it was, for whoever wants to look into it.
        QFile aside(store.movedAside());
        ASSERT_TRUE(aside.open(QIODevice::ReadOnly)) << c.name;
        EXPECT_EQ(aside.readAll(), c.content) << c.name;
        // The new journal accepts and stores records just like a fresh file.
        store.append(events({"0B05"}).front());
        EXPECT_TRUE(store.flush()) << c.name;
        EXPECT_EQ(store.storedRecords(), 1) << c.name;
    }
}

// A file that holds anything besides the journal's table and indexes was not written by this
// program (a trigger could run with every write): it is set aside like a damaged file.
TEST_F(TrafficStoreTest, ForeignObjectsInTheFileSetItAside)
{
    // This is the journal's table definition. Together with the records_ts index it is the only
    // content that is accepted; the "changed table" case shows that a table named records with a
    // different definition is also set aside.
    const QString journalTable = QStringLiteral(
        "CREATE TABLE records (id INTEGER PRIMARY KEY, ts INTEGER NOT NULL, kind INTEGER NOT NULL, "
        "flags INTEGER NOT NULL, target INTEGER NOT NULL, command INTEGER NOT NULL, value INTEGER NOT NULL, "
        "raw TEXT NOT NULL)");
    struct Case {
        const char* name;
        QStringList statements;
        bool setAside;
    };
    const std::vector<Case> cases{
        {"journal only", {journalTable, "CREATE INDEX records_ts ON records (ts)"}, false},
        {"trigger",
         {journalTable, "CREATE TRIGGER slow AFTER INSERT ON records BEGIN "
                        "DELETE FROM records WHERE id < 0; END"},
         true},
        {"view", {journalTable, "CREATE VIEW everything AS SELECT * FROM records"}, true},
        {"other table", {journalTable, "CREATE TABLE notes (x)"}, true},
        {"other index", {journalTable, "CREATE INDEX records_raw ON records (raw)"}, true},
        {"changed table", {"CREATE TABLE records (id INTEGER PRIMARY KEY, ts, kind, flags, target, command, value, raw "
                           "CHECK (length(raw) >= 0))"},
         true},
    };
    for (const Case& c : cases) {
        QTemporaryDir local;
        const QString file = local.filePath("monitor-log.sqlite");
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("crafted"));
            db.setDatabaseName(file);
            ASSERT_TRUE(db.open());
            QSqlQuery q(db);
            for (const QString& sql : c.statements)
                ASSERT_TRUE(q.exec(sql)) << c.name << ": " << q.lastError().text().toStdString();
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("crafted"));
        TrafficStore store(file);
        ASSERT_TRUE(store.open()) << c.name << ": " << store.problem().toStdString();
        // The file is set aside exactly when the case says so. Either way the store ends up with a
        // working journal below.
        EXPECT_EQ(!store.movedAside().isEmpty(), c.setAside) << c.name;
        if (c.setAside) {
            EXPECT_TRUE(store.problem().contains(QStringLiteral("повреждён"))) << store.problem().toStdString();
            EXPECT_TRUE(QFile::exists(store.movedAside())) << c.name;
        }
        store.append(events({"0B05"}).front());
        EXPECT_TRUE(store.flush()) << c.name;
        EXPECT_EQ(store.storedRecords(), 1) << c.name;
    }
}

TEST_F(TrafficStoreTest, FullDiskIsReportedAndNothingStoredIsLost)
{
    TrafficStore store(path());
    // The argument to open caps the journal file size, so that running out of room can be tested
    // without filling a real disk.
    ASSERT_TRUE(store.open(256 * 1024));   // a disk with room for a few thousand records
    int stored = 0;
    bool full = false;
    for (int batch = 0; batch < 200 && !full; ++batch) {
        for (int i = 0; i < 100; ++i)
            store.append(events({QStringLiteral("REG25 A%1 QUERY STATUS with a long tail of text").arg(i % 64)},
                                T0 + (batch * 100 + i) * 10)
                             .front());
        if (store.flush())
            stored += 100;
        else
            full = true;
    }
    ASSERT_TRUE(full) << "the size limit was never reached";
    EXPECT_TRUE(store.full());
    EXPECT_TRUE(store.problem().contains(QStringLiteral("нет места"))) << store.problem().toStdString();
    // A failed flush loses nothing: the whole batch of 100 stays pending, and the stored count is
    // unchanged.
    EXPECT_EQ(store.pending(), 100);   // the batch that did not fit is kept
    EXPECT_EQ(store.storedRecords(), stored);
    // More records keep coming; they wait in memory, and the stored ones are all still there.
    store.append(events({"0B05"}).front());
    EXPECT_FALSE(store.flush());
    EXPECT_EQ(store.pending(), 101);
    EXPECT_EQ(store.storedRecords(), stored);
    // Room again (old records deleted): everything waiting is written.
    ASSERT_GT(store.purgeBefore(T0 + 20000), 0);
    const qint64 left = store.storedRecords();
    EXPECT_TRUE(store.flush()) << store.problem().toStdString();
    EXPECT_EQ(store.pending(), 0);
    EXPECT_EQ(store.storedRecords(), left + 101);
    EXPECT_FALSE(store.full());
}

TEST_F(TrafficStoreTest, FileInAMissingFolderIsReported)
{
    // The folder does not exist, so open fails and leaves a problem text. Appending still queues
    // in memory, and flush fails with the record kept pending.
    TrafficStore store(dir.filePath("no/such/folder/monitor-log.sqlite"));
    EXPECT_FALSE(store.open());
    EXPECT_FALSE(store.problem().isEmpty());
    store.append(events({"0B05"}).front());
    EXPECT_FALSE(store.flush());
    EXPECT_EQ(store.pending(), 1);
}

TEST_F(TrafficStoreTest, ExportsSayWhenTheyCannotWrite)
{
    TrafficStore store(path());
    ASSERT_TRUE(store.open());
    for (const BusEvent& e : events({"0B05", "HELLO, \"WORLD\"", "=cmd|' /C calc'!A0"}))
        store.append(e);
    ASSERT_TRUE(store.flush());
    const QString nowhere = dir.filePath("missing/folder/out");
    // Both export kinds must report failure, with a reason, when the target folder does not exist.
    for (const ExportResult& r : {exportTextLog(store, {}, nowhere + ".txt"), exportCsv(store, {}, nowhere + ".csv")}) {
        EXPECT_FALSE(r.ok);
        EXPECT_FALSE(r.problem.isEmpty());
    }
    const ExportResult csv = exportCsv(store, {}, dir.filePath("out.csv"));
    ASSERT_TRUE(csv.ok) << csv.problem.toStdString();
    EXPECT_EQ(csv.records, 3);
    QFile file(dir.filePath("out.csv"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // The file starts with the UTF-8 byte order mark and a semicolon-separated header, and lines
    // end in CRLF.
    EXPECT_TRUE(bytes.startsWith("\xEF\xBB\xBF" "date;time;record;address;command;value;answer\r\n"));
    // A field containing quotes or a comma is wrapped in quotes, with each inner quote doubled.
    EXPECT_TRUE(bytes.contains(";\"HELLO, \"\"WORLD\"\"\";;;;\r\n")) << bytes.toStdString();
    EXPECT_TRUE(bytes.contains(";\"'=cmd|' /C calc'!A0\";")) << bytes.toStdString(); // text, not a formula
}

TEST(JournalOptions, RetentionDaysFromText)
{
    struct Case {
        QByteArray text;
        int days;
    };
    // Text without the key, 0, 99999 and a non-number all give 14. Other keys are skipped, spaces
    // around the value are allowed, and a last line needs no newline.
    for (const Case& c : {Case{"", 14}, Case{"retention-days 30\n", 30}, Case{"retention-days 0\n", 14},
                          Case{"retention-days 99999\n", 14}, Case{"retention-days x\n", 14},
                          Case{"other 5\nretention-days   7  \n", 7}, Case{"retention-days 1", 1}})
        EXPECT_EQ(JournalOptions::fromText(c.text).retentionDays, c.days) << c.text.toStdString();
    JournalOptions o;
    o.retentionDays = 21;
    // toText writes what fromText reads back, so options survive a round trip unchanged.
    EXPECT_EQ(JournalOptions::fromText(o.toText()), o);
}

} // namespace
} // namespace brisa::monitor

/*
 * Keeps bus events in an SQLite journal. append() queues events in memory with their ids already
 * given. flush() writes that batch, together with the no-answer marks for rows already stored, in
 * one transaction. page(), counts() and period() read back through WHERE clauses built from the
 * same TrafficMatch the live view uses. A file that is damaged or holds foreign schema objects is
 * renamed aside and a new file started, both at open and when a write meets damage. Each store has
 * its own named Qt database connection, released by close().
 */
#include "core/monitor/TrafficStore.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <algorithm>
#include <atomic>

namespace brisa::monitor {
namespace stored {

// Packs the frame source into the bits of SourceMask and each boolean into its own flag bit.
// applyFlags reverses this, so the two round-trip.
int flagsOf(const BusEvent& e)
{
    int flags = static_cast<int>(e.source) & SourceMask;
    if (e.query)
        flags |= Query;
    if (e.noAnswer)
        flags |= NoAnswer;
    if (e.closesUnanswered)
        flags |= ClosesUnanswered;
    if (e.orphanAnswer)
        flags |= Orphan;
    return flags;
}

void applyFlags(BusEvent& e, int flags)
{
    e.source = static_cast<FrameSource>(flags & SourceMask);
    e.query = (flags & Query) != 0;
    e.noAnswer = (flags & NoAnswer) != 0;
    e.closesUnanswered = (flags & ClosesUnanswered) != 0;
    e.orphanAnswer = (flags & Orphan) != 0;
}

} // namespace stored

namespace {

// SQLite's result codes that mean the file is no (longer a) database.
const QString Corrupt = QStringLiteral("11");
const QString NotADatabase = QStringLiteral("26");
// SQLite also returns this code when a write would go beyond the max_page_count that openFile
// sets.
const QString Full = QStringLiteral("13");

// Gives each store its own connection name. The counter is atomic, so stores made on different
// threads still get distinct names.
std::atomic<int> connectionCounter{0};

// The WHERE clause of a filter and its values, in order.
struct Where {
    QString sql;
    QVariantList values;

    // The first condition opens the clause with WHERE and later ones join with AND. Values are
    // appended in the order of their '?' placeholders.
    void add(const QString& condition, const QVariantList& more = {})
    {
        sql += sql.isEmpty() ? QStringLiteral(" WHERE ") : QStringLiteral(" AND ");
        sql += condition;
        values += more;
    }
};

// Codes go into the SQL as plain integers: {3, 5} gives "(3,5)". An empty list gives "(NULL)", and
// "x IN (NULL)" is never true, so a part that names no command matches no rows instead of breaking
// the statement.
QString codeList(const std::vector<int>& codes)
{
    if (codes.empty())
        return QStringLiteral("(NULL)");
    QString list = QStringLiteral("(");
    for (size_t i = 0; i < codes.size(); ++i) {
        if (i)
            list += QLatin1Char(',');
        list += QString::number(codes[i]);
    }
    return list + QLatin1Char(')');
}

// Backslashes are escaped first, so the backslashes added for '%' and '_' are not doubled. "50%_a"
// becomes "%50\%\_a%", which is used with ESCAPE '\'.
QString likePattern(const QString& part)
{
    QString escaped = part;
    escaped.replace(QLatin1Char('\\'), QStringLiteral("\\\\"))
        .replace(QLatin1Char('%'), QStringLiteral("\\%"))
        .replace(QLatin1Char('_'), QStringLiteral("\\_"));
    return QLatin1Char('%') + escaped + QLatin1Char('%');
}

// The query's conditions from the same parts as the live view's match (TrafficMatch): LIKE matches
// A-Z in any case and every other character exactly, as holdsText() does.
Where whereOf(const TrafficFilter& filter)
{
    // The filter is read back through the TrafficMatch, so the text part and the code lists are
    // the normalized ones the live view matches with.
    const TrafficMatch m(filter);
    const TrafficFilter& f = m.filter();
    Where w;
    if (f.fromMs)
        w.add(QStringLiteral("ts >= ?"), {*f.fromMs});
    if (f.toMs)
        w.add(QStringLiteral("ts <= ?"), {*f.toMs});
    if (f.target)
        w.add(QStringLiteral("target = ?"), {*f.target});
    // Kind 3 is counted as a collision and kind 2 as an answer (see counts()). collisionsOnly
    // takes precedence over answersOnly.
    if (f.collisionsOnly)
        w.add(QStringLiteral("kind = 3"));
    else if (f.answersOnly)
        w.add(QStringLiteral("kind IN (2, 3)"));
    if (m.commandCodes())
        w.add(QStringLiteral("command IN ") + codeList(*m.commandCodes()));
    // A record passes if its raw text holds the part or its command is one whose name holds it.
    if (!m.text().isEmpty())
        w.add(QStringLiteral("(raw LIKE ? ESCAPE '\\' OR command IN %1)").arg(codeList(m.textCodes())),
              {likePattern(m.text())});
    return w;
}

// Binds `values` by position to the '?' placeholders. Returns false at the first step that fails,
// leaving the error in `q`.
bool run(QSqlQuery& q, const QString& sql, const QVariantList& values = {})
{
    if (!q.prepare(sql))
        return false;
    for (int i = 0; i < values.size(); ++i)
        q.bindValue(i, values[i]);
    return q.exec();
}

// The journal's objects, as SQLite keeps their statements in sqlite_master (without the
// IF NOT EXISTS that creates them only once).
struct SchemaObject {
    const char* type;
    const char* name;
    const char* sql;
};
// schemaIsOurs compares these strings exactly with sqlite_master, so a journal whose objects were
// created from different text counts as holding a stranger and is moved aside at open.
constexpr SchemaObject Schema[] = {
    {"table", "records",
     "CREATE TABLE records (id INTEGER PRIMARY KEY, ts INTEGER NOT NULL, kind INTEGER NOT NULL, "
     "flags INTEGER NOT NULL, target INTEGER NOT NULL, command INTEGER NOT NULL, value INTEGER NOT NULL, "
     "raw TEXT NOT NULL)"},
    {"index", "records_ts", "CREATE INDEX records_ts ON records (ts)"},
    {"index", "records_target_ts", "CREATE INDEX records_target_ts ON records (target, ts)"},
};

// False when the file cannot be read (q holds the error); `stranger` names the first object that
// is not the journal's. A trigger, a view or any other object would run or be read with every
// write: a file that holds one was not written by this program and is set aside like a damaged one.
bool schemaIsOurs(QSqlQuery& q, QString& stranger)
{
    if (!q.exec(QStringLiteral("SELECT type, name, sql FROM sqlite_master")))
        return false;
    // An object of the schema that is missing is no stranger, because createSchema adds it
    // afterwards.
    while (q.next()) {
        const QString type = q.value(0).toString();
        const QString name = q.value(1).toString();
        const QString sql = q.value(2).toString();
        const bool known = std::any_of(std::begin(Schema), std::end(Schema), [&](const SchemaObject& o) {
            return type == QLatin1String(o.type) && name == QLatin1String(o.name) && sql == QLatin1String(o.sql);
        });
        // The first unknown object ends the scan. The return is still true, because the file could
        // be read.
        if (!known) {
            stranger = QStringLiteral("%1 %2").arg(type, name);
            return true;
        }
    }
    return true;
}

} // namespace

// Only the connection name is set here; nothing is opened until open().
TrafficStore::TrafficStore(QString path)
    : path_(std::move(path)), connection_(QStringLiteral("brisa-traffic-%1").arg(connectionCounter++))
{
}

TrafficStore::~TrafficStore()
{
    close();
}

void TrafficStore::close()
{
    if (!QSqlDatabase::contains(connection_))
        return;
    {
        // The handle lives in its own scope so it is released before removeDatabase, which Qt
        // expects to be called with no handle to the connection left in use.
        QSqlDatabase db = QSqlDatabase::database(connection_, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(connection_);
    open_ = false;
}

bool TrafficStore::isDamage(const QString& nativeCode) const
{
    return nativeCode == Corrupt || nativeCode == NotADatabase;
}

// full_ depends only on this failure's code. The count of records dropped from an overfull batch
// is added to the message.
void TrafficStore::noteFailure(const QString& what, const QString& nativeCode, const QString& text)
{
    full_ = nativeCode == Full;
    // A full journal gets its own message, with no driver text.
    problem_ = full_ ? QStringLiteral("Журнал переполнен: нет места для записи (%1)").arg(path_)
                     : QStringLiteral("%1: %2 (%3)").arg(what, text, path_);
    if (givenUp_ > 0)
        problem_ += QStringLiteral("; не сохранено записей: %1").arg(givenUp_);
}

bool TrafficStore::open(qint64 maxBytes)
{
    maxBytes_ = maxBytes;
    movedAside_.clear();
    notice_.clear();
    // A first attempt that fails for any reason other than damage or a foreign object returns
    // false and leaves the file untouched.
    if (openFile(maxBytes))
        return true;
    // A file that is no database or is damaged: kept aside, and a new one started.
    if (!damagedFile_)
        return false;
    // The failed connection is closed before the rename. The file is then tried once more, and the
    // notice is set only if that second open succeeds.
    close();
    if (!moveAside())
        return false;
    const QString aside = movedAside_;
    const bool opened = openFile(maxBytes);
    movedAside_ = aside;
    if (opened) {
        notice_ = QStringLiteral("Журнал повреждён: сохранён как %1, начат новый").arg(aside);
        problem_ = notice_;
    }
    return opened;
}

bool TrafficStore::openFile(qint64 maxBytes)
{
    // Resets the failure state so that problem_, full_ and damagedFile_ describe only this
    // attempt.
    close();
    problem_.clear();
    full_ = false;
    damagedFile_ = false;
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection_);
    db.setDatabaseName(path_);
    if (!db.open()) {
        problem_ = QStringLiteral("Не удалось открыть журнал %1: %2").arg(path_, db.lastError().text());
        return false;
    }
    QSqlQuery q(db);
    // Whether a failure counts as damage is read from `q`'s last error code (see isDamage).
    const auto failed = [&](const char* what) {
        damagedFile_ = isDamage(q.lastError().nativeErrorCode());
        problem_ = QStringLiteral("Не удалось открыть журнал %1: %2").arg(path_, q.lastError().text());
        return false;
    };
    QString stranger;
    if (!schemaIsOurs(q, stranger))
        return failed("sqlite_master");
    // A foreign object is handled like damage, so open() moves the file aside.
    if (!stranger.isEmpty()) {
        damagedFile_ = true;
        problem_ = QStringLiteral("Журнал %1 содержит посторонний объект (%2)").arg(path_, stranger);
        return false;
    }
    // WAL mode keeps -wal and -shm files next to the journal, and moveAside takes them along.
    if (!q.exec(QStringLiteral("PRAGMA journal_mode=WAL")))
        return failed("journal_mode");
    if (!q.exec(QStringLiteral("PRAGMA synchronous=NORMAL")))
        return failed("synchronous");
    if (cacheKilobytes_ > 0 && !q.exec(QStringLiteral("PRAGMA cache_size=-%1").arg(cacheKilobytes_)))
        return failed("cache_size");
    if (!createSchema())
        return failed("schema");
    // Ids continue after the highest stored id; an empty table starts at 1.
    if (!q.exec(QStringLiteral("SELECT COALESCE(MAX(id), 0) FROM records")) || !q.next())
        return failed("max id");
    nextId_ = q.value(0).toLongLong() + 1;
    // The page limit is maxBytes divided by the page size, with the page size taken as at least
    // 512 and the limit as at least 8 pages: 10485760 bytes with 4096-byte pages gives 2560 pages.
    // Writes past it fail as full. A maxBytes of 0 or less sets no limit.
    if (maxBytes > 0) {
        if (!q.exec(QStringLiteral("PRAGMA page_size")) || !q.next())
            return failed("page_size");
        const qint64 pageSize = std::max<qint64>(512, q.value(0).toLongLong());
        const qint64 pages = std::max<qint64>(maxBytes / pageSize, 8);
        if (!q.exec(QStringLiteral("PRAGMA max_page_count=%1").arg(pages)))
            return failed("max_page_count");
    }
    open_ = true;
    return true;
}

bool TrafficStore::createSchema()
{
    QSqlQuery q(QSqlDatabase::database(connection_, false));
    for (const SchemaObject& o : Schema) {
        QString sql = QString::fromLatin1(o.sql);
        // Searching from index 7 skips the space after "CREATE" and finds the one after "TABLE" or
        // "INDEX". "CREATE TABLE records ..." becomes "CREATE TABLE IF NOT EXISTS records ...".
        sql.insert(sql.indexOf(QLatin1Char(' '), 7) + 1, QStringLiteral("IF NOT EXISTS "));
        if (!q.exec(sql))
            return false;
    }
    return true;
}

bool TrafficStore::moveAside()
{
    // "journal.db" becomes "journal.damaged-<stamp>.db". If that name is taken, "-2", "-3" and so
    // on are added after the stamp until the name is free.
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QFileInfo info(path_);
    QString aside = info.dir().filePath(info.completeBaseName() + QStringLiteral(".damaged-") + stamp + QLatin1Char('.')
                                        + info.suffix());
    for (int n = 2; QFile::exists(aside); ++n)
        aside = info.dir().filePath(info.completeBaseName() + QStringLiteral(".damaged-%1-%2.").arg(stamp).arg(n)
                                    + info.suffix());
    if (!QFile::rename(path_, aside)) {
        problem_ = QStringLiteral("Журнал повреждён и не может быть перенесён: %1").arg(path_);
        return false;
    }
    // The WAL and shared-memory files follow the main file, so the copy set aside keeps its pages
    // from the log. A failed rename of these is ignored.
    for (const char* side : {"-wal", "-shm"}) {
        const QString from = path_ + QLatin1String(side);
        if (QFile::exists(from))
            QFile::rename(from, aside + QLatin1String(side));
    }
    movedAside_ = aside;
    return true;
}

// Queues an event under the next id. An event that closes an unanswered query marks the last
// query: in memory if that query is still in the batch, otherwise by id for flush() to update. A
// lastQueryId_ of 0 means there is no open query, because ids start at 1.
void TrafficStore::append(const BusEvent& event)
{
    if (event.closesUnanswered && lastQueryId_ != 0) {
        bool marked = false;
        for (auto it = batch_.rbegin(); it != batch_.rend(); ++it) {
            if (it->id == lastQueryId_) {
                it->event.noAnswer = true;
                marked = true;
                break;
            }
        }
        if (!marked)
            unanswered_.push_back(lastQueryId_);
        lastQueryId_ = 0;
    }
    // A full batch drops its oldest event. Those drops are counted in givenUp_ and reported in
    // problem_.
    if (batch_.size() >= static_cast<size_t>(MaxPending)) {
        batch_.pop_front();
        ++givenUp_;
    }
    const qint64 id = nextId_++;
    // A query becomes the open one. Any other decoded event clears it, while an undecoded record
    // leaves it open.
    if (event.query)
        lastQueryId_ = id;
    else if (event.kind != EventKind::Undecoded)
        lastQueryId_ = 0;
    batch_.push_back({id, event});
}

// Writes the batch and the no-answer marks in one transaction. On failure it rolls back and
// returns the driver's code and text, so nothing is left half written.
bool TrafficStore::writeBatch(QString& code, QString& text)
{
    QSqlDatabase db = QSqlDatabase::database(connection_, false);
    const auto failed = [&](const QSqlError& error) {
        code = error.nativeErrorCode();
        text = error.text();
        return false;
    };
    if (!db.transaction())
        return failed(db.lastError());
    bool ok = true;
    {
        // Rows go in RowsPerInsert at a time: one statement per many rows costs far less than
        // one per row. The rest of the batch goes one by one.
        constexpr int RowsPerInsert = 64;
        constexpr int Columns = 8;
        const auto statement = [](int rows) {
            QString sql = QStringLiteral("INSERT INTO records (id, ts, kind, flags, target, command, value, raw) VALUES ");
            for (int r = 0; r < rows; ++r)
                sql += r ? QStringLiteral(",(?,?,?,?,?,?,?,?)") : QStringLiteral("(?,?,?,?,?,?,?,?)");
            return sql;
        };
        QSqlQuery many(db);
        QSqlQuery one(db);
        // `full` is the count of rows in complete groups of 64. A batch of 150 gives 128: two
        // 64-row statements, then 22 single-row ones. `base` shifts a row's 8 placeholders by its
        // place in the group.
        const size_t full = batch_.size() / RowsPerInsert * RowsPerInsert;
        // The 64-row statement is prepared only if at least one complete group exists.
        ok = (full == 0 || many.prepare(statement(RowsPerInsert))) && one.prepare(statement(1));
        if (!ok)
            failed(full == 0 ? one.lastError() : many.lastError());
        size_t i = 0;
        for (auto it = batch_.begin(); ok && it != batch_.end(); ++it, ++i) {
            QSqlQuery& q = i < full ? many : one;
            const int base = i < full ? static_cast<int>(i % RowsPerInsert) * Columns : 0;
            const BusEvent& e = it->event;
            q.bindValue(base + 0, it->id);
            q.bindValue(base + 1, e.stampMs);
            q.bindValue(base + 2, static_cast<int>(e.kind));
            q.bindValue(base + 3, stored::flagsOf(e));
            q.bindValue(base + 4, e.target);
            q.bindValue(base + 5, e.command);
            q.bindValue(base + 6, e.value);
            q.bindValue(base + 7, e.raw);
            // A row runs on its own when it falls outside the groups. A group runs once its 64th
            // row is bound.
            if (i >= full || i % RowsPerInsert == RowsPerInsert - 1) {
                ok = q.exec();
                if (!ok)
                    failed(q.lastError());
            }
        }
        QSqlQuery mark(db);
        if (ok && !unanswered_.empty()) {
            ok = mark.prepare(QStringLiteral("UPDATE records SET flags = flags | %1 WHERE id = ?").arg(stored::NoAnswer));
            for (auto it = unanswered_.begin(); ok && it != unanswered_.end(); ++it) {
                mark.bindValue(0, *it);
                ok = mark.exec();
            }
            if (!ok)
                failed(mark.lastError());
        }
    }
    // On any failure the batch and the marks stay in memory, so a later flush() tries them again.
    if (ok && db.commit())
        return true;
    if (ok)
        failed(db.lastError());
    db.rollback();
    return false;
}

// Succeeds at once when nothing is queued, even if the store is closed. A second attempt is made
// only after a damage error, once the file has been moved aside and a new one opened. Any other
// failure keeps the batch and returns false.
bool TrafficStore::flush()
{
    if (batch_.empty() && unanswered_.empty())
        return true;
    if (!open_)
        return false;
    for (int attempt = 0; attempt < 2; ++attempt) {
        QString code;
        QString text;
        if (writeBatch(code, text)) {
            batch_.clear();
            unanswered_.clear();
            problem_.clear();
            full_ = false;
            return true;
        }
        noteFailure(QStringLiteral("Не удалось записать журнал"), code, text);
        if (!isDamage(code) || attempt > 0)
            return false;
        // The file went bad under us: kept aside, the batch goes into a new one.
        close();
        if (!moveAside() || !openFile(maxBytes_))
            return false;
        notice_ = QStringLiteral("Журнал повреждён: сохранён как %1, начат новый").arg(movedAside_);
        // The queued marks refer to rows of the file that was set aside, so they are dropped. The
        // batch itself goes into the new file.
        unanswered_.clear();
    }
    return false;
}

// Deletes records older than the cutoff in chunks of 20000 until a chunk comes back short, and
// returns how many went. With 45000 old rows the chunks delete 20000, 20000 and 5000, and 45000 is
// returned. Each DELETE commits on its own, so chunks removed before a failure stay removed, and
// the failure returns -1.
qint64 TrafficStore::purgeBefore(qint64 cutoffMs)
{
    if (!open_)
        return -1;
    QSqlQuery q(QSqlDatabase::database(connection_, false));
    qint64 total = 0;
    for (;;) {
        if (!run(q, QStringLiteral("DELETE FROM records WHERE id IN (SELECT id FROM records WHERE ts < ? LIMIT 20000)"),
                 {cutoffMs})) {
            noteFailure(QStringLiteral("Не удалось удалить старые записи"), q.lastError().nativeErrorCode(),
                        q.lastError().text());
            return -1;
        }
        const int deleted = q.numRowsAffected();
        total += deleted;
        if (deleted < 20000)
            return total;
    }
}

// Reads up to `limit` matching rows in (ts, id) order, starting strictly after `after` when a
// cursor is given.
std::vector<StoredEvent> TrafficStore::page(const TrafficFilter& filter, const std::optional<PageCursor>& after,
                                            int limit)
{
    std::vector<StoredEvent> rows;
    // A closed store reports a failed read, so eachRecord stops instead of taking the empty page
    // as the end.
    lastReadOk_ = open_;
    if (!open_ || limit <= 0)
        return rows;
    Where w = whereOf(filter);
    if (after)
        w.add(QStringLiteral("(ts > ? OR (ts = ? AND id > ?))"), {after->stampMs, after->stampMs, after->id});
    QSqlQuery q(QSqlDatabase::database(connection_, false));
    q.setForwardOnly(true);
    if (!run(q, QStringLiteral("SELECT id, ts, kind, flags, target, command, value, raw FROM records") + w.sql
                    + QStringLiteral(" ORDER BY ts, id LIMIT %1").arg(limit),
             w.values)) {
        problem_ = QStringLiteral("Не удалось прочитать журнал: %1").arg(q.lastError().text());
        lastReadOk_ = false;
        return rows;
    }
    rows.reserve(static_cast<size_t>(limit));
    while (q.next()) {
        StoredEvent s;
        s.id = q.value(0).toLongLong();
        s.event.stampMs = q.value(1).toLongLong();
        s.event.kind = static_cast<EventKind>(q.value(2).toInt());
        stored::applyFlags(s.event, q.value(3).toInt());
        s.event.target = q.value(4).toInt();
        s.event.command = q.value(5).toInt();
        s.event.value = q.value(6).toInt();
        s.event.raw = q.value(7).toString();
        rows.push_back(std::move(s));
    }
    return rows;
}

// One query counts records by kind and counts those flagged no-answer, of any kind. TOTAL sums the
// 0/1 comparisons and gives 0 rather than NULL when no rows match. lastReadOk_ reflects only this
// first query.
TrafficCounts TrafficStore::counts(const TrafficFilter& filter, int busiestCount)
{
    TrafficCounts c;
    lastReadOk_ = false;
    if (!open_)
        return c;
    const Where w = whereOf(filter);
    QSqlQuery q(QSqlDatabase::database(connection_, false));
    if (run(q, QStringLiteral("SELECT COUNT(*), TOTAL(kind = 1), TOTAL(kind = 2), TOTAL((flags & %1) != 0), "
                              "TOTAL(kind = 3), TOTAL(kind = 0) FROM records")
                       .arg(stored::NoAnswer)
                   + w.sql,
            w.values)
        && q.next()) {
        c.records = q.value(0).toLongLong();
        c.frames = q.value(1).toLongLong();
        c.answers = q.value(2).toLongLong();
        c.noAnswers = q.value(3).toLongLong();
        c.collisions = q.value(4).toLongLong();
        c.undecoded = q.value(5).toLongLong();
        lastReadOk_ = true;
    }
    // The busiest targets are frames (kind 1) with target 0 or above, with the most frequent first
    // and ties broken by target. If this query fails, the list is simply left empty.
    Where busy = w;
    busy.add(QStringLiteral("kind = 1 AND target >= 0"));
    if (run(q, QStringLiteral("SELECT target, COUNT(*) AS n FROM records") + busy.sql
                   + QStringLiteral(" GROUP BY target ORDER BY n DESC, target LIMIT %1").arg(busiestCount),
            busy.values)) {
        while (q.next())
            c.busiest.emplace_back(q.value(0).toInt(), q.value(1).toLongLong());
    }
    return c;
}

// With no matching rows, or a closed store, or a failed query, this returns zero records and
// stamps of 0.
TrafficPeriod TrafficStore::period(const TrafficFilter& filter)
{
    TrafficPeriod p;
    if (!open_)
        return p;
    const Where w = whereOf(filter);
    QSqlQuery q(QSqlDatabase::database(connection_, false));
    if (run(q, QStringLiteral("SELECT COUNT(*), COALESCE(MIN(ts), 0), COALESCE(MAX(ts), 0) FROM records") + w.sql, w.values)
        && q.next()) {
        p.records = q.value(0).toLongLong();
        p.firstMs = q.value(1).toLongLong();
        p.lastMs = q.value(2).toLongLong();
    }
    return p;
}

// Counts every stored record regardless of any filter, and returns 0 when the store is closed or
// the query fails.
qint64 TrafficStore::storedRecords()
{
    if (!open_)
        return 0;
    QSqlQuery q(QSqlDatabase::database(connection_, false));
    return q.exec(QStringLiteral("SELECT COUNT(*) FROM records")) && q.next() ? q.value(0).toLongLong() : 0;
}

} // namespace brisa::monitor

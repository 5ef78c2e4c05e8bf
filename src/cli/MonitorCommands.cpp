// brisa-cli monitor: a headless bus monitor that prints the monitor stream of a gateway (TCP) or
// of a DALI-USB programmer (serial port), one record per line with local date and time, and can
// keep the log file in the monitor program's format, decode the records and store them in a
// traffic journal. brisa-cli log: queries, exports and counts of such a journal.
#include "cli/Args.h"
#include "cli/CommandTable.h"
#include "core/monitor/JournalOptions.h"
#include "core/monitor/LocalTime.h"
#include "core/monitor/MonitorLog.h"
#include "core/monitor/MonitorTable.h"
#include "core/monitor/RecordDecoder.h"
#include "core/monitor/RecordSplitter.h"
#include "core/monitor/StreamSource.h"
#include "core/monitor/TrafficExport.h"
#include "core/monitor/TrafficStore.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>

#include <atomic>
#include <csignal>
#include <ostream>

namespace brisa::cli {
namespace {

// The help text of the monitor command.
const QString MonitorUsage = QStringLiteral(
    "usage: brisa-cli monitor (--tcp HOST[:PORT] | --usb DEVICE) [--log FILE] [--count N] [--decode] [--store DB]\n"
    "  Prints each record of the DALI monitor stream as \"DATE TIME RECORD\", one per line, until\n"
    "  interrupted (Ctrl+C) or the connection ends.\n"
    "  --tcp HOST[:PORT]  the gateway's monitor port (default port 5000)\n"
    "  --usb DEVICE       the programmer's serial port (115200 8N1), e.g. COM3 or /dev/ttyUSB0\n"
    "  --log FILE         also keep FILE as a monitor log (written at the end and every minute)\n"
    "  --count N          stop after N records\n"
    "  --decode           a tab and the decoded record after each line: \"A3 QUERY MAX LEVEL\",\n"
    "                     \"A3 DAPC 200\", \"DTR0 200\", \"answer 254\", \"answer collision\"\n"
    "  --store DB         also write the records into the traffic journal DB (SQLite), keeping\n"
    "                     the days of the data folder's mconfig-journal.txt (default 14)\n"
    "  Exit status: 0 when interrupted or after N records, 1 when the connection fails or ends or\n"
    "  records could not be stored.\n");

// The log file is rewritten whole once a minute while records arrive.
constexpr int LogRewriteMs = 60000;
// Queued journal records are flushed twice a second.
constexpr int StoreFlushMs = 500;

// Set only by the signal handler; the event loop polls it, so the handler itself does nothing but
// store the flag.
std::atomic<bool> interrupted{false};

void onInterrupt(int)
{
    interrupted = true;
}

// Where the stream comes from. Host and port are used when tcp is true, device when it is false;
// the default port is 5000.
struct Target {
    bool tcp = true;
    QString host;
    quint16 port = 5000;
    QString device;
};

Target parseTarget(Args& args)
{
    const std::optional<QString> tcp = args.option(QStringLiteral("--tcp"));
    const std::optional<QString> usb = args.option(QStringLiteral("--usb"));
    // Giving both or neither is refused, which makes exactly one of them the source.
    if (tcp.has_value() == usb.has_value())
        throw UsageError("give exactly one of --tcp HOST[:PORT] and --usb DEVICE");
    Target target;
    if (usb) {
        target.tcp = false;
        target.device = *usb;
        if (target.device.isEmpty())
            throw UsageError("--usb needs a device name");
        return target;
    }
    const qsizetype colon = tcp->lastIndexOf(QLatin1Char(':'));
    target.host = colon < 0 ? *tcp : tcp->left(colon);
    if (colon >= 0)
        target.port = static_cast<quint16>(parseNumber(tcp->mid(colon + 1), 1, 65535, QStringLiteral("port")));
    if (target.host.isEmpty())
        throw UsageError("--tcp needs a host");
    return target;
}

// What a record looks like on a terminal: control characters (the LF of CR LF line ends) left out.
QString printable(QByteArrayView record)
{
    QString text = QString::fromLatin1(record);
    // Removes every code below 0x20 and DEL, so a record ending in CR LF prints without both and
    // other characters are kept as Latin-1.
    text.removeIf([](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7F; });
    return text;
}

// The date and time prefix of a printed record.
QString stampPrefix(qint64 ms)
{
    const monitor::WallSeconds stamp = monitor::wallSecondsOfMs(ms);
    // The result ends in a space, so the record text can follow it directly.
    return monitor::formatDate(stamp) + QLatin1Char(' ') + monitor::formatTime(stamp) + QLatin1Char(' ');
}

// Opens a journal for --store: a damaged file is moved aside (said on stderr); records older than
// the retention are deleted.
bool openJournal(monitor::TrafficStore& store, const QString& path, Output& io, bool purge)
{
    // A failed open is reported with the store's problem text, and the caller gives up.
    if (!store.open()) {
        io.err << "brisa-cli: cannot open the journal " << path.toStdString() << ": " << store.problem().toStdString()
               << "\n";
        return false;
    }
    // A non-empty movedAside() means the store put a damaged file aside and started fresh; the
    // problem text then says so.
    if (!store.movedAside().isEmpty())
        io.err << "brisa-cli: " << store.problem().toStdString() << "\n";
    if (purge) {
        // Only monitor --store purges; for example a retention of 14 days deletes records stamped
        // more than 14 × 86,400,000 = 1,209,600,000 ms before now.
        const int days = monitor::JournalOptionsFile().load().retentionDays;
        const qint64 now = monitor::toWallMs(QDateTime::currentDateTime());
        store.purgeBefore(now - qint64{days} * 86400000);
    }
    return true;
}

int runMonitor(const QStringList& arguments, Output& io)
{
    Args args(arguments);
    const Target target = parseTarget(args);
    const std::optional<QString> logPath = args.option(QStringLiteral("--log"));
    // --count is capped at the largest 32-bit int; without it, the run ends only by interrupt or
    // by a lost connection.
    const std::optional<std::int64_t> count = args.number(QStringLiteral("--count"), 1, std::numeric_limits<std::int32_t>::max());
    const bool decode = args.flag(QStringLiteral("--decode"));
    const std::optional<QString> storePath = args.option(QStringLiteral("--store"));
    args.finish();
    if (!args.positionals().isEmpty())
        throw UsageError(QStringLiteral("unexpected argument %1").arg(args.positionals().front()).toStdString());
    if (storePath && storePath->isEmpty())
        throw UsageError("--store needs a database file");

    std::optional<monitor::TrafficStore> store;
    // The journal is opened before connecting, so a bad journal ends the run before any stream is
    // read.
    if (storePath) {
        store.emplace(*storePath);
        if (!openJournal(*store, *storePath, io, true))
            return 1;
    }

    monitor::SystemStreamOpener opener;
    monitor::OpenResult opened = target.tcp ? opener.openTcp(target.host, target.port, 3000)
                                            : opener.openSerial(target.device);
    // The text used in the connect and error messages, HOST:PORT or the device name.
    const QString where = target.tcp ? QStringLiteral("%1:%2").arg(target.host).arg(target.port) : target.device;
    if (!opened.source) {
        io.err << "brisa-cli monitor: cannot connect to " << where.toStdString() << ": "
               << opened.detail.toStdString() << "\n";
        return 1;
    }
    io.err << "brisa-cli monitor: connected to " << where.toStdString() << "\n";

    const monitor::LocalNow now = monitor::systemLocalNow();
    // The log's start line is fixed once here; each rewrite adds a fresh end line from now().
    const QString startLine = monitor::startLine(now());
    monitor::MonitorTable table;
    monitor::RecordSplitter splitter;
    monitor::RecordDecoder decoder;
    QEventLoop loop;
    int status = 0;
    bool logDirty = false;
    // Compared with --count both per record and after each chunk.
    std::uint64_t taken = 0;   // records printed (a --count run ignores what follows the last)
    QString storeProblem;

    // Each write replaces the file with the start line, all staged records and a new end line; a
    // write failure is reported but the run goes on.
    const auto writeLog = [&] {
        if (!logPath || !logDirty)
            return;
        if (!monitor::writeLogFile(*logPath, startLine, monitor::endLine(now()), taken, table))
            io.err << "brisa-cli monitor: cannot write the log " << logPath->toStdString() << "\n";
        logDirty = false;
    };
    // Flushes the queued records, then compares the store's problem text with the last one
    // reported.
    const auto flushStore = [&] {
        if (!store)
            return;
        store->flush();
        // Each new problem (and its end) is said once.
        if (store->problem() != storeProblem) {
            storeProblem = store->problem();
            io.err << "brisa-cli monitor: "
                   << (storeProblem.isEmpty() ? std::string("the journal is written again") : storeProblem.toStdString())
                   << "\n";
        }
    };

    // One stamp is taken per received chunk, so all records split out of the same bytes share one
    // date and time.
    QObject::connect(opened.source.get(), &monitor::StreamSource::received, &loop, [&](const QByteArray& bytes) {
        const QDateTime stamp = now();
        const qint64 stampMs = monitor::toWallMs(stamp);
        const QString prefix = stampPrefix(stampMs);
        std::string lines;
        // The splitter may hold a partial record back for the next chunk and calls back once per
        // complete record.
        splitter.feed(bytes, [&](QByteArrayView record) {
            // Once the count is reached, the rest of the chunk is dropped.
            if (count && taken >= static_cast<std::uint64_t>(*count))
                return;
            ++taken;
            QString line = prefix + printable(record);
            // The decoder runs only when its result is printed or stored.
            if (decode || store) {
                const monitor::BusEvent event = decoder.decode(record, stampMs);
                if (decode)
                    line += QLatin1Char('\t') + monitor::describe(event);
                if (store)
                    store->append(event);
            }
            lines += line.toStdString();
            lines += '\n';
            // Records are staged into the log table only when a log file is kept.
            if (logPath)
                table.stageRecord(record, monitor::toWallSeconds(stamp));
            logDirty = logDirty || logPath.has_value();
        });
        // The chunk's lines go out in one write and are flushed, so a pipe sees them at once.
        io.out << lines << std::flush;
        // Reaching the count ends the loop after the chunk in which it was reached.
        if (count && taken >= static_cast<std::uint64_t>(*count))
            loop.quit();
    });
    QObject::connect(opened.source.get(), &monitor::StreamSource::lost, &loop, [&](const QString& reason) {
        io.err << "brisa-cli monitor: connection lost: " << reason.toStdString() << "\n";
        // A lost connection makes the exit status 1, while an interrupt or the count leaves it at
        // 0.
        status = 1;
        loop.quit();
    });

    interrupted = false;
    // The previous handlers are kept and restored once the loop ends.
    const auto previousInt = std::signal(SIGINT, onInterrupt);
    const auto previousTerm = std::signal(SIGTERM, onInterrupt);
    QTimer interruptCheck;
    QObject::connect(&interruptCheck, &QTimer::timeout, &loop, [&] {
        if (interrupted)
            loop.quit();
    });
    // Every 200 ms the timer checks the flag, and the loop is quit from the loop's own thread.
    interruptCheck.start(200);
    QTimer logTimer;
    QObject::connect(&logTimer, &QTimer::timeout, &loop, writeLog);
    if (logPath) {
        // Writing at once creates the file with its header before any record arrives.
        logDirty = true;   // the header at once, so the file exists from the start
        writeLog();
        logTimer.start(LogRewriteMs);
    }
    QTimer storeTimer;
    QObject::connect(&storeTimer, &QTimer::timeout, &loop, flushStore);
    if (store)
        storeTimer.start(StoreFlushMs);

    // Runs until a record count, a lost connection or an interrupt quits the loop.
    loop.exec();

    std::signal(SIGINT, previousInt);
    std::signal(SIGTERM, previousTerm);
    // Closing the source first means no more received calls can stage or queue records during the
    // final writes.
    opened.source->close();
    // Forcing the flag makes the last write record the end line even when nothing new arrived.
    logDirty = logDirty || logPath.has_value();
    writeLog();
    flushStore();
    // Records still pending after the final flush were not stored, which makes the run fail.
    if (store && store->pending() > 0) {
        io.err << "brisa-cli monitor: " << store->pending() << " records were not stored in "
               << storePath->toStdString() << "\n";
        status = 1;
    }
    return status;
}

// The help text of the log command.
const QString LogUsage = QStringLiteral(
    "usage: brisa-cli log query DB [FILTERS] [--json]\n"
    "       brisa-cli log export DB (--text FILE | --csv FILE) [FILTERS]\n"
    "       brisa-cli log stats DB [--from ...] [--to ...]\n"
    "  The traffic journal DB written by Brisa Monitor or brisa-cli monitor --store.\n"
    "  query   the matching records, decoded, oldest first: \"DATE TIME RECORD<tab>DECODED\"\n"
    "  export  the matching records in the monitor's text log format or as CSV\n"
    "  stats   frames, answers, no-answers, collisions and the ten busiest addresses\n"
    "  FILTERS: --from \"YYYY-MM-DD HH:MM:SS\"  --to \"YYYY-MM-DD HH:MM:SS\" (both inclusive)\n"
    "           --addr A (0..63) | --group G (0..15) | --broadcast\n"
    "           --command NAME (a part of the command's name, any case)  --answers\n"
    "  Exit status: 0 success, 1 when the journal cannot be read or the file cannot be written.\n");

std::optional<qint64> parseStamp(Args& args, const char* name, bool end)
{
    const std::optional<QString> text = args.option(QString::fromLatin1(name));
    if (!text)
        return std::nullopt;
    // parseWallMs takes the text as a local wall-clock time; text it cannot read is a usage error
    // naming the option.
    const std::optional<qint64> ms = monitor::parseWallMs(*text);
    if (!ms)
        throw UsageError(QStringLiteral("%1 needs \"YYYY-MM-DD HH:MM:SS\", not \"%2\"").arg(QLatin1String(name), *text).toStdString());
    // The end is inclusive: the whole last second (or day, for a date alone).
    const bool dateOnly = text->trimmed().size() == 10;
    // For --to, a time T becomes T + 999 ms. A 10-character date alone becomes its start +
    // 86,399,999 ms, so the whole day matches.
    return end ? *ms + (dateOnly ? 86400000 : 1000) - 1 : *ms;
}

monitor::TrafficFilter parseFilter(Args& args, bool periodOnly)
{
    monitor::TrafficFilter f;
    f.fromMs = parseStamp(args, "--from", false);
    f.toMs = parseStamp(args, "--to", true);
    // A reversed period is refused before the journal is opened.
    if (f.fromMs && f.toMs && *f.fromMs > *f.toMs)
        throw UsageError("--from is after --to");
    // stats takes only the period; the target, command and answers options are not read for it.
    if (periodOnly)
        return f;
    const std::optional<std::int64_t> addr = args.number(QStringLiteral("--addr"), 0, 63);
    const std::optional<std::int64_t> group = args.number(QStringLiteral("--group"), 0, 15);
    const bool broadcast = args.flag(QStringLiteral("--broadcast"));
    // Adding the three presence tests as ints counts how many were given, so more than one is
    // refused.
    if (int(addr.has_value()) + int(group.has_value()) + int(broadcast) > 1)
        throw UsageError("give at most one of --addr, --group and --broadcast");
    if (addr)
        f.target = monitor::target::shortAddress(static_cast<int>(*addr));
    else if (group)
        f.target = monitor::target::group(static_cast<int>(*group));
    else if (broadcast)
        f.target = monitor::target::Broadcast;
    if (const std::optional<QString> command = args.option(QStringLiteral("--command"))) {
        if (command->trimmed().isEmpty())
            throw UsageError("--command needs a name");
        // The trimmed name is stored, so surrounding spaces take no part in the match.
        f.command = command->trimmed();
    }
    f.answersOnly = args.flag(QStringLiteral("--answers"));
    return f;
}

QJsonObject eventJson(const monitor::StoredEvent& s)
{
    const monitor::BusEvent& e = s.event;
    const monitor::WallSeconds stamp = monitor::wallSecondsOfMs(e.stampMs);
    QJsonObject o;
    o.insert(QStringLiteral("id"), s.id);
    o.insert(QStringLiteral("date"), monitor::formatDate(stamp));
    o.insert(QStringLiteral("time"), monitor::formatTime(stamp));
    o.insert(QStringLiteral("record"), e.raw);
    // The kind indexes these names in order, undecoded, frame, answer and collision.
    static const char* const kinds[] = {"undecoded", "frame", "answer", "collision"};
    o.insert(QStringLiteral("kind"), QLatin1String(kinds[static_cast<int>(e.kind)]));
    o.insert(QStringLiteral("decoded"), monitor::describe(e));
    const QString address = monitor::targetText(e.target);
    // Empty address and command texts become JSON null rather than "".
    o.insert(QStringLiteral("address"), address.isEmpty() ? QJsonValue() : QJsonValue(address));
    const QString command = e.kind == monitor::EventKind::Undecoded ? QString() : monitor::commandName(e.command);
    o.insert(QStringLiteral("command"), command.isEmpty() ? QJsonValue() : QJsonValue(command));
    const bool answer = e.kind == monitor::EventKind::Answer || e.kind == monitor::EventKind::Collision;
    // value is null for answers and collisions, whose number goes under "answer" instead, and for
    // a negative value.
    o.insert(QStringLiteral("value"), !answer && e.value >= 0 ? QJsonValue(e.value) : QJsonValue());
    if (e.kind == monitor::EventKind::Answer)
        o.insert(QStringLiteral("answer"), e.value);
    else if (e.kind == monitor::EventKind::Collision)
        o.insert(QStringLiteral("answer"), QStringLiteral("collision"));
    else if (e.query)
        o.insert(QStringLiteral("answer"), e.noAnswer ? QJsonValue(QStringLiteral("none")) : QJsonValue());
    return o;
}

int runLog(const QStringList& arguments, Output& io)
{
    if (arguments.isEmpty())
        throw UsageError("give query, export or stats");
    const QString sub = arguments.front();
    // The subcommand is taken off the front, so the options are parsed from what follows it.
    Args args(arguments.mid(1));
    if (sub != QLatin1String("query") && sub != QLatin1String("export") && sub != QLatin1String("stats"))
        throw UsageError(QStringLiteral("unknown log command %1").arg(sub).toStdString());
    const monitor::TrafficFilter filter = parseFilter(args, sub == QLatin1String("stats"));
    // --json is read only for query; for the other subcommands it is not taken.
    const bool json = sub == QLatin1String("query") && args.flag(QStringLiteral("--json"));
    std::optional<QString> textPath;
    std::optional<QString> csvPath;
    if (sub == QLatin1String("export")) {
        textPath = args.option(QStringLiteral("--text"));
        csvPath = args.option(QStringLiteral("--csv"));
        if (textPath.has_value() == csvPath.has_value())
            throw UsageError("give exactly one of --text FILE and --csv FILE");
        if ((textPath && textPath->isEmpty()) || (csvPath && csvPath->isEmpty()))
            throw UsageError("the export needs a file name");
    }
    args.finish();
    const QStringList rest = args.positionals();
    if (rest.isEmpty())
        throw UsageError("give the journal's database file");
    if (rest.size() > 1)
        throw UsageError(QStringLiteral("unexpected argument %1").arg(rest[1]).toStdString());
    const QString db = rest[0];
    // Reading never creates a journal where there was none.
    if (!QFileInfo(db).isFile()) {
        io.err << "brisa-cli log: no journal " << db.toStdString() << "\n";
        return 1;
    }
    monitor::TrafficStore store(db);
    // The purge flag is false, so reading never deletes records.
    if (!openJournal(store, db, io, false))
        return 1;

    if (sub == QLatin1String("stats")) {
        // The 10 asks for the ten busiest addresses that are listed below.
        const monitor::TrafficCounts c = store.counts(filter, 10);
        if (!store.lastReadOk()) {
            io.err << "brisa-cli log: " << store.problem().toStdString() << "\n";
            return 1;
        }
        io.out << "frames " << c.frames << "\n"
               << "answers " << c.answers << "\n"
               << "no-answers " << c.noAnswers << "\n"
               << "collisions " << c.collisions << "\n";
        // The undecoded line is printed only when there are undecoded records.
        if (c.undecoded > 0)
            io.out << "undecoded " << c.undecoded << "\n";
        io.out << "busiest addresses:\n";
        for (const auto& [t, n] : c.busiest)
            io.out << "  " << monitor::targetText(t).toStdString() << " " << n << "\n";
        return 0;
    }
    if (sub == QLatin1String("export")) {
        const monitor::ExportResult r = textPath ? monitor::exportTextLog(store, filter, *textPath)
                                                 : monitor::exportCsv(store, filter, *csvPath);
        if (!r.ok) {
            io.err << "brisa-cli log: " << r.problem.toStdString() << "\n";
            return 1;
        }
        // On success the number of exported records and the file name go to stdout.
        io.out << r.records << " records written to " << (textPath ? *textPath : *csvPath).toStdString() << "\n";
        return 0;
    }

    // query: page by page, so any period prints in flat memory.
    std::optional<monitor::PageCursor> cursor;
    bool first = true;
    // JSON elements are written as they come. Each starts with "\n" or ",\n", and the closing line
    // depends on whether any were written, so no records give "[]".
    if (json)
        io.out << "[";
    for (;;) {
        // Pages of 2000 continue after the cursor; a short page is the last, and a page of exactly
        // 2000 leads to one more, possibly empty, read.
        const std::vector<monitor::StoredEvent> page = store.page(filter, cursor, 2000);
        if (!store.lastReadOk()) {
            io.err << "brisa-cli log: " << store.problem().toStdString() << "\n";
            return 1;
        }
        std::string text;
        for (const monitor::StoredEvent& s : page) {
            if (json) {
                text += first ? "\n" : ",\n";
                text += QJsonDocument(eventJson(s)).toJson(QJsonDocument::Compact).toStdString();
            } else {
                text += (stampPrefix(s.event.stampMs) + printable(s.event.raw.toLatin1()) + QLatin1Char('\t')
                         + monitor::describe(s.event))
                            .toStdString();
                text += '\n';
            }
            first = false;
        }
        io.out << text;
        if (page.size() < 2000)
            break;
        // The cursor is the last record's stamp and id, so records with the same millisecond are
        // neither skipped nor repeated between pages.
        cursor = monitor::PageCursor{page.back().event.stampMs, page.back().id};
    }
    if (json)
        io.out << (first ? "]\n" : "\n]\n");
    io.out << std::flush;
    return 0;
}

} // namespace

void registerMonitorCommands(CommandTable& table)
{
    // The monitor command and the log command are registered with their usage texts.
    table.add(Command{QStringLiteral("monitor"), QStringLiteral("print the DALI monitor stream of a gateway or programmer"),
                      MonitorUsage, runMonitor});
    table.add(Command{QStringLiteral("log"), QStringLiteral("query, export or count the monitor's traffic journal"),
                      LogUsage, runLog});
}

} // namespace brisa::cli

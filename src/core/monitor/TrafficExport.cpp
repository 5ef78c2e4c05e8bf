/*
 * Writes the stored records that pass a filter to a file, either as the monitor's text log in the
 * system code page or as CSV in UTF-8. Both exports read through eachRecord, which asks the store
 * for pages of 5000 and resumes each page after the last record's (stamp, id). Both write through
 * writeFile, which hands them a sink and replaces the target only when everything was written.
 * Text collects in a buffer that goes to the sink once it reaches 65536 characters, and whatever
 * is left goes at the end.
 */
#include "core/monitor/TrafficExport.h"

#include "core/monitor/LocalTime.h"
#include "core/monitor/MonitorLog.h"
#include "core/monitor/TrafficStore.h"
#include "core/platform/CsvText.h"

#include <QSaveFile>
#include <QStringEncoder>
#include <QTimeZone>

#include <functional>

namespace brisa::monitor {
namespace {

// A page shorter than this is the last one; when the total is an exact multiple, one more read
// returns an empty page and ends the loop.
constexpr int PageSize = 5000;
const QString LineEnd = QStringLiteral("\r\n");
// Placed before LineEnd on the header's banner lines, so each of those lines ends in LF CR CR LF.
const QString TextBreak = QStringLiteral("\n\r");

// Reads the stamp's clock time in UTC and keeps that reading with no zone conversion: a stamp that
// reads 12:00:00 in UTC prints as 12:00:00.
QDateTime wallDateTime(qint64 ms)
{
    const QDateTime utc = QDateTime::fromMSecsSinceEpoch(ms, QTimeZone::utc());
    return QDateTime(utc.date(), utc.time());
}

// Pages through the matching records; `row` gets each, false from it stops with a failure.
template <typename Row>
bool eachRecord(TrafficStore& store, const TrafficFilter& filter, Row&& row)
{
    // No cursor means the first page, starting from the first matching record.
    std::optional<PageCursor> cursor;
    for (;;) {
        const std::vector<StoredEvent> page = store.page(filter, cursor, PageSize);
        // A failed read stops the export as a failure, even after earlier pages were written.
        if (!store.lastReadOk())
            return false;
        for (const StoredEvent& s : page)
            if (!row(s.event))
                return false;
        if (static_cast<int>(page.size()) < PageSize)
            return true;
        // The cursor is (stamp, id), the same order the store sorts by, so the next page starts
        // just after this page's last row. Rows with equal stamps are neither skipped nor
        // repeated.
        cursor = PageCursor{page.back().event.stampMs, page.back().id};
    }
}

// `produce` gets a sink that encodes each piece and writes it. The sink returns false on a short
// write, and `produce` passes that failure back. QSaveFile writes to a temporary file and replaces
// the target only on commit, so a failed export leaves any existing file at `path` as it was.
ExportResult writeFile(const QString& path, QStringEncoder encoder,
                       const std::function<bool(const std::function<bool(const QString&)>&)>& produce)
{
    ExportResult result;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        result.problem = QStringLiteral("Не удалось создать файл %1: %2").arg(path, file.errorString());
        return result;
    }
    const bool written = produce([&](const QString& piece) {
        const QByteArray bytes = encoder.encode(piece);
        return file.write(bytes) == bytes.size();
    });
    // When `written` is false, commit is never reached, so the uncommitted temporary file is
    // discarded instead of replacing the target.
    if (!written || !file.commit()) {
        result.problem = QStringLiteral("Не удалось записать файл %1: %2").arg(path, file.errorString());
        return result;
    }
    result.ok = true;
    return result;
}

} // namespace

ExportResult exportTextLog(TrafficStore& store, const TrafficFilter& filter, const QString& path)
{
    // Counts and bounds use the same filter. When nothing matches, firstMs and lastMs are 0, and
    // the header shows the filter's own bounds where they are given.
    const TrafficPeriod period = store.period(filter);
    // The period: from the filter's start (or the first record) to its end (or the last record).
    const qint64 startMs = filter.fromMs.value_or(period.firstMs);
    const qint64 endMs = filter.toMs.value_or(period.lastMs);
    qint64 written = 0;
    ExportResult result = writeFile(path, QStringEncoder(QStringConverter::System), [&](const auto& sink) {
        QString text;
        text += QStringLiteral("******** ЛОГ МОНИТОРИНГА СЕТИ DALI ********") + TextBreak + LineEnd;
        text += startLine(wallDateTime(startMs)) + LineEnd;
        text += endLine(wallDateTime(endMs)) + LineEnd;
        // This count comes from the period query made before any record is read, not from the
        // lines that follow.
        text += QStringLiteral("Общее количество команд: ") + QString::number(period.records) + LineEnd;
        text += QStringLiteral("*******************************************") + TextBreak + LineEnd;
        text += TextBreak + LineEnd;
        StampFormatter stamps;
        const bool ok = eachRecord(store, filter, [&](const BusEvent& e) {
            const WallSeconds stamp = wallSecondsOfMs(e.stampMs);
            text += e.raw;
            text += QLatin1Char(' ');
            text += stamps.time(stamp);
            text += QLatin1Char(' ');
            text += stamps.date(stamp);
            text += LineEnd;
            ++written;
            // Each line is the record as received, then its time and date. The buffer goes to the
            // sink only once it holds at least 65536 characters.
            if (text.size() < 1 << 16)
                return true;
            const bool piece = sink(text);
            text.resize(0);
            return piece;
        });
        // The remainder goes out after the last page, but only if paging succeeded.
        return ok && sink(text);
    });
    // The count is set even when the file was not written, and it covers every line built,
    // including any in a buffer that failed to write.
    result.records = written;
    return result;
}

ExportResult exportCsv(TrafficStore& store, const TrafficFilter& filter, const QString& path)
{
    qint64 written = 0;
    ExportResult result = writeFile(path, QStringEncoder(QStringConverter::Utf8), [&](const auto& sink) {
        // The byte-order mark (U+FEFF, EF BB BF in UTF-8) tells a spreadsheet the file's encoding.
        QString text = QChar(0xFEFF) + csv::row({QStringLiteral("date"), QStringLiteral("time"), QStringLiteral("record"),
                                                 QStringLiteral("address"), QStringLiteral("command"),
                                                 QStringLiteral("value"), QStringLiteral("answer")});
        // Answers and collisions leave the value column empty, and so does a frame whose value is
        // negative. An undecoded record has no command name.
        const bool ok = eachRecord(store, filter, [&](const BusEvent& e) {
            const QDateTime when = wallDateTime(e.stampMs);
            const bool isAnswer = e.kind == EventKind::Answer || e.kind == EventKind::Collision;
            // The record is the gateway's text: a spreadsheet must not take it for a formula.
            text += csv::row({when.date().toString(QStringLiteral("yyyy-MM-dd")),
                              when.time().toString(QStringLiteral("HH:mm:ss.zzz")),
                              csv::textField(e.raw),
                              csv::field(targetText(e.target)),
                              csv::field(e.kind == EventKind::Undecoded ? QString() : commandName(e.command)),
                              !isAnswer && e.value >= 0 ? QString::number(e.value) : QString(),
                              csv::field(answerText(e))});
            ++written;
            // The same 65536-character flush rule as the text log.
            if (text.size() < 1 << 16)
                return true;
            const bool piece = sink(text);
            text.resize(0);
            return piece;
        });
        return ok && sink(text);
    });
    result.records = written;
    return result;
}

} // namespace brisa::monitor

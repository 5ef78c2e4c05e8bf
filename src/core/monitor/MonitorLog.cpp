/*
 * Builds the monitoring log: a header with the start line, the end line and the command count,
 * then one line per table row giving command, time and date. logPieces produces the text in pieces
 * and hands each piece to a sink. logText joins the pieces in memory. writeLogFile encodes each
 * piece to the system code page and writes it through a QSaveFile, which replaces the target only
 * when everything was written. saveLog asks for a name, appends .txt and reports a failed write.
 */
#include "core/monitor/MonitorLog.h"

#include "core/monitor/LocalTime.h"
#include "core/monitor/MonitorTable.h"
#include "core/platform/Prompts.h"

#include <QSaveFile>
#include <QStringEncoder>

namespace brisa::monitor {
namespace {

const QString LineEnd = QStringLiteral("\r\n");
// After header texts this is followed by LineEnd, so a header line such as the start line ends in
// \n\r\r\n.
const QString TextBreak = QStringLiteral("\n\r");

QString stampedLine(const QString& label, const QDateTime& local)
{
    return label + formatTime(local) + QLatin1Char(' ') + formatDate(local) + TextBreak;
}

} // namespace

QString startLine(const QDateTime& local)
{
    return stampedLine(QStringLiteral("Начало мониторинга: "), local);
}

QString endLine(const QDateTime& local)
{
    return stampedLine(QStringLiteral("Окончание мониторинга: "), local);
}

namespace {

// The log in pieces of about RowsPerPiece rows, in order.
template <typename Sink>
void logPieces(const QString& start, const QString& end, std::uint64_t recordCount, const MonitorTable& table,
               Sink&& sink)
{
    constexpr int RowsPerPiece = 4096;
    QString text;
    text += QStringLiteral("******** ЛОГ МОНИТОРИНГА СЕТИ DALI ********") + TextBreak + LineEnd;
    text += start + LineEnd;
    text += end + LineEnd;
    text += QStringLiteral("Общее количество команд: ") + QString::number(recordCount) + LineEnd;
    text += QStringLiteral("*******************************************") + TextBreak + LineEnd;
    text += TextBreak + LineEnd;
    StampFormatter stamps;
    // Rows run from 1 to storedRows() - 1; row 0 is not written.
    for (int row = 1; row < table.storedRows(); ++row) {
        const WallSeconds stamp = table.stamp(row);
        text += table.command(row);
        text += QLatin1Char(' ');
        // StampFormatter hands back the same text while consecutive rows share a second for the
        // time or a day for the date.
        text += stamps.time(stamp);
        text += QLatin1Char(' ');
        text += stamps.date(stamp);
        text += LineEnd;
        // A piece goes out at each multiple of 4096 rows (4096, 8192, …), and the first piece also
        // holds the header. A false from the sink stops the loop at once, so the rest is never
        // built.
        if (row % RowsPerPiece == 0) {
            if (!sink(text))
                return;
            text.resize(0);
        }
    }
    // The last piece is always passed, even when it is empty; its result is not checked here,
    // because the file sink records it in written.
    sink(text);
}

} // namespace

QString logText(const QString& start, const QString& end, std::uint64_t recordCount, const MonitorTable& table)
{
    QString text;
    logPieces(start, end, recordCount, table, [&](const QString& piece) {
        text += piece;
        return true;
    });
    return text;
}

QString logFileName(const QString& chosen)
{
    return chosen.endsWith(QLatin1String(".txt")) ? chosen : chosen + QStringLiteral(".txt");
}

bool writeLogFile(const QString& path, const QString& start, const QString& end, std::uint64_t recordCount,
                  const MonitorTable& table)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // QStringConverter::System encodes text in the platform's local 8-bit code page.
    QStringEncoder encoder(QStringConverter::System);
    bool written = true;
    logPieces(start, end, recordCount, table, [&](const QString& piece) {
        const QByteArray bytes = encoder.encode(piece);
        // A short write sets written to false, and returning it stops logPieces from producing
        // further pieces.
        written = file.write(bytes) == bytes.size();
        return written;
    });
    // commit() replaces the target only after every write succeeded; an uncommitted QSaveFile is
    // discarded when it is destroyed, leaving any old file as it was.
    return written && file.commit();
}

std::optional<QString> saveLog(Prompts& prompts, const QString& start, const QDateTime& now,
                               std::uint64_t recordCount, const MonitorTable& table)
{
    const std::optional<QString> chosen =
        prompts.saveFileName(QStringLiteral("Сохранить лог"), QStringLiteral("Лог сети DALI (*.txt)"));
    // A cancelled dialog is the user's choice, not a failure: nothing to say.
    if (!chosen || chosen->isEmpty())
        return std::nullopt;
    const QString path = logFileName(*chosen);
    // The end line is stamped at the moment of saving, while the start line comes from the caller.
    if (writeLogFile(path, start, endLine(now), recordCount, table))
        return path;
    prompts.message(QStringLiteral("Не удалось создать/сохранить файл лога"), QStringLiteral("Ошибка сохранения"),
                    PromptIcon::Error);
    return std::nullopt;
}

} // namespace brisa::monitor

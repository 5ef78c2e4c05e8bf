#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <cstdint>
#include <optional>

namespace brisa {
class Prompts;
}

namespace brisa::monitor {

class MonitorTable;

// "Начало мониторинга: " / "Окончание мониторинга: " + time + " " + date + "\n\r".
QString startLine(const QDateTime& local);
QString endLine(const QDateTime& local);

// The log's text: header lines (their own "\n\r" kept), the command count, then one line per
// table row from row 1 on ("command time date"); every line is followed by CR LF.
QString logText(const QString& startLine, const QString& endLine, std::uint64_t recordCount,
                const MonitorTable& table);

// A chosen file name that does not end in ".txt" (exactly, lower case) gets ".txt" appended.
QString logFileName(const QString& chosen);

// Writes the log file (replacing any file of that name) in the system's ANSI code page
// (Windows-1251 on a Russian Windows, UTF-8 on Linux), piece by piece so that a log of a million
// rows never exists whole in memory; false when it cannot be written.
bool writeLogFile(const QString& path, const QString& startLine, const QString& endLine, std::uint64_t recordCount,
                  const MonitorTable& table);

// "Сохранить": asks for the file name ("dali_log", filter "Лог сети DALI (*.txt)"), writes the
// log and returns the path written; a failed write shows the message "Не удалось
// создать/сохранить файл лога" and returns nullopt; a cancelled dialog returns nullopt silently.
std::optional<QString> saveLog(Prompts& prompts, const QString& startLine, const QDateTime& now,
                               std::uint64_t recordCount, const MonitorTable& table);

} // namespace brisa::monitor

/*
 * Reads and writes the journal options as "name value" text lines. It also places the options file
 * and the journal database in a given folder, or in the data folder when none is given. load
 * parses what the small-file read returns, and save reports a failed write to the user through
 * Prompts.
 */
#include "core/monitor/JournalOptions.h"

#include "core/platform/DataFolder.h"
#include "core/platform/Prompts.h"
#include "core/platform/SmallTextFile.h"

#include <QDir>

namespace brisa::monitor {
namespace {
constexpr const char* RetentionName = "retention-days";
constexpr qint64 MaxFileSize = 64 * 1024;
} // namespace

QByteArray JournalOptions::toText() const
{
    // With the defaults the text is "retention-days 14\n".
    return QByteArray(RetentionName) + ' ' + QByteArray::number(retentionDays) + '\n';
}

JournalOptions JournalOptions::fromText(const QByteArray& text)
{
    JournalOptions options;
    // Each line is simplified, so runs of blanks and a trailing \r do not matter, and a later
    // valid line overrides an earlier one. Example: "retention-days 30" gives 30, while
    // "retention-days 0" or "retention-days 4000" keeps the previous value.
    for (const QByteArray& line : text.split('\n')) {
        const QList<QByteArray> words = line.simplified().split(' ');
        if (words.size() != 2 || words[0] != RetentionName)
            continue;
        bool ok = false;
        const int days = words[1].toInt(&ok);
        if (ok && days >= 1 && days <= MaxRetentionDays)
            options.retentionDays = days;
    }
    return options;
}

JournalOptionsFile::JournalOptionsFile(QString folder) : folder_(std::move(folder)) {}

QString JournalOptionsFile::path() const
{
    const QString name = QString::fromLatin1(JournalOptions::FileName);
    return folder_.isEmpty() ? dataFilePath(name) : QDir(folder_).filePath(name);
}

QString JournalOptionsFile::databasePath() const
{
    const QString name = QString::fromLatin1(JournalOptions::DatabaseName);
    return folder_.isEmpty() ? dataFilePath(name) : QDir(folder_).filePath(name);
}

JournalOptions JournalOptionsFile::load() const
{
    // The read is capped at MaxFileSize (64 KiB).
    return JournalOptions::fromText(readSmallTextFile(path(), MaxFileSize));
}

bool JournalOptionsFile::save(const JournalOptions& options, Prompts& prompts) const
{
    // Only a regular file (or none yet) is written: never a directory, a FIFO or a device.
    if (writeSmallTextFile(path(), options.toText()))
        return true;
    // The message is shown before save returns false, so callers need not report the failure
    // again.
    prompts.message(QStringLiteral("Не удалось сохранить настройки устройства"), QStringLiteral("Ошибка сохранения"),
                    PromptIcon::Error);
    return false;
}

} // namespace brisa::monitor

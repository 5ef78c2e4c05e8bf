/*
 * Reads and writes the link options as "name value" text lines in a file beside the settings file.
 * toText always writes both options as 0/1 lines. fromText starts from the defaults and changes
 * only the options named by well-formed lines. LinkOptionsFile takes its path from the settings
 * file's last path, or from the data folder before one is known; load reads the text with
 * MaxFileSize as the limit, and save shows an error message when writing fails.
 */
#include "core/link/LinkOptions.h"

#include "core/platform/DataFolder.h"
#include "core/platform/SmallTextFile.h"

#include <QDir>
#include <QFileInfo>

namespace brisa {

namespace {
constexpr const char* FastReplyPollName = "fast-reply-poll";
constexpr const char* FixedTimeoutName = "fixed-timeout";
constexpr qint64 MaxFileSize = 64 * 1024;
} // namespace

QByteArray LinkOptions::toText() const
{
    return QByteArray(FastReplyPollName) + (fastReplyPoll ? " 1\n" : " 0\n") + FixedTimeoutName
           + (fixedTimeout ? " 1\n" : " 0\n");
}

LinkOptions LinkOptions::fromText(const QByteArray& text)
{
    LinkOptions options;
    for (const QByteArray& line : text.split('\n')) {
        // simplified() trims the line and collapses inner runs of white space, so "fixed-timeout
        // 1\r" still splits into exactly two words.
        const QList<QByteArray> words = line.simplified().split(' ');
        // A third word or a value other than 0 or 1, such as "fast-reply-poll 2", skips the line;
        // when a name appears twice, the later line wins.
        if (words.size() != 2 || (words[1] != "1" && words[1] != "0"))
            continue;
        if (words[0] == FastReplyPollName)
            options.fastReplyPoll = words[1] == "1";
        else if (words[0] == FixedTimeoutName)
            options.fixedTimeout = words[1] == "1";
    }
    return options;
}

QString LinkOptionsFile::path() const
{
    const QString settings = settings_.lastPath();
    // lastPath() stays empty until the settings file has been opened once, so an early call uses
    // the data folder path.
    if (!settings.isEmpty())
        return QFileInfo(settings).dir().filePath(QString::fromLatin1(LinkOptions::FileName));
    return dataFilePath(QString::fromLatin1(LinkOptions::FileName));
}

LinkOptions LinkOptionsFile::load() const
{
    return LinkOptions::fromText(readSmallTextFile(path(), MaxFileSize));
}

bool LinkOptionsFile::save(const LinkOptions& options)
{
    // Only a regular file (or none yet) is written: never a directory, a FIFO or a device.
    if (writeSmallTextFile(path(), options.toText()))
        return true;
    prompts_.message(QStringLiteral("Не удалось сохранить настройки устройства"), QStringLiteral("Ошибка сохранения"),
                     PromptIcon::Error);
    return false;
}

} // namespace brisa

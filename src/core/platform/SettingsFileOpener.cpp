/*
 * Finds and opens a program's settings file, with the data folder first and the current directory
 * second. settingsFileCandidates() gives the ordered paths, openSettingsFile() walks them and asks
 * nonRegularFileProblem() about each before opening, and settingsFileFallbackNote() words the
 * message for a file created at a later path. An empty result with an empty problem means no path
 * could be opened or created.
 */
#include "core/platform/SettingsFileOpener.h"

#include "core/platform/DataFolder.h"

#include <QDir>
#include <QFileInfo>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

namespace brisa {

QStringList settingsFileCandidates(const QString& fileName)
{
    QStringList paths;
    // An unusable data folder keeps its place as an empty path, so that a file created in the
    // current directory is known to be a fallback.
    paths << dataFilePath(fileName);
    // The current directory is always the last candidate.
    paths << QDir::current().filePath(fileName);
    return paths;
}

QString nonRegularFileProblem(const QString& path)
{
    // Builds the message with the path in the platform's separators and the reason appended.
    const auto problem = [&](const char* what) {
        return QStringLiteral("«%1» не является обычным файлом: %2").arg(QDir::toNativeSeparators(path), QString::fromUtf8(what));
    };
#ifdef Q_OS_UNIX
    const QByteArray native = QFile::encodeName(path);
    struct stat st {};
    // lstat looks at the link itself, so a link is seen as such and not followed yet.
    if (::lstat(native.constData(), &st) != 0)
        return {}; // nothing there: it may be created
    // stat follows the link and overwrites st with its target, so a link to a regular file passes
    // the next test; a dangling or looping link fails here.
    if (S_ISLNK(st.st_mode) && ::stat(native.constData(), &st) != 0)
        return problem("ссылка, которая никуда не ведёт");
    if (S_ISREG(st.st_mode))
        return {};
    if (S_ISDIR(st.st_mode))
        return problem("это папка");
    if (S_ISFIFO(st.st_mode))
        return problem("это канал (FIFO)");
    if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode))
        return problem("это устройство");
    if (S_ISSOCK(st.st_mode))
        return problem("это сокет");
    return problem("это файл особого рода");
#else
    const QFileInfo info(path);
    // Without lstat, a link that reports as not existing is taken as dangling.
    if (info.isSymLink() && !info.exists())
        return problem("ссылка, которая никуда не ведёт");
    if (!info.exists() || info.isFile())
        return {};
    return info.isDir() ? problem("это папка") : problem("это файл особого рода");
#endif
}

OpenedSettingsFile openSettingsFile(const QStringList& paths)
{
    OpenedSettingsFile result;
    for (qsizetype i = 0; i < paths.size(); ++i) {
        const QString& path = paths.at(i);
        // An empty path is an unusable data folder, skipped but still counted in the index.
        if (path.isEmpty())
            continue;
        // Something other than a regular file ends the whole search, so no file is created
        // elsewhere in its place.
        if (const QString problem = nonRegularFileProblem(path); !problem.isEmpty()) {
            result.problem = problem;
            return result;
        }
        auto file = std::make_unique<QFile>(path);
        if (QFileInfo::exists(path)) {
            // An existing file that will not open is passed over, never truncated or replaced.
            if (file->open(QIODevice::ReadWrite)) {
                result.file = std::move(file);
                result.path = path;
                return result;
            }
            continue;
        }
        // NewOnly fails if a file appeared since the check, so an existing file is never
        // overwritten; the loop then tries the next path.
        if (file->open(QIODevice::ReadWrite | QIODevice::NewOnly)) {
            result.file = std::move(file);
            result.path = path;
            result.created = true;
            // With an unusable data folder at index 0 and the file created in the current
            // directory at index 1, this is true.
            result.createdInFallback = i > 0;
            return result;
        }
    }
    return result;
}

QString settingsFileFallbackNote(const QString& path)
{
    return QStringLiteral("Файл настроек не удалось создать в папке данных, создан файл %1").arg(QDir::toNativeSeparators(path));
}


} // namespace brisa

/*
 * Reads and writes small option files without touching anything that is not a regular file.
 */
#include "core/platform/SmallTextFile.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace brisa {

QByteArray readSmallTextFile(const QString& path, qint64 maxBytes)
{
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return {};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // Only the first maxBytes are read; a longer file is silently cut.
    return file.read(maxBytes);
}

bool writeSmallTextFile(const QString& path, const QByteArray& text)
{
    const QFileInfo info(path);
    if (path.isEmpty() || (info.exists() && !info.isFile()))
        return false;
    QSaveFile file(path);
    // QSaveFile writes to a temporary file and renames it only on commit; a short write skips
    // commit, so the old file stays.
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size() && file.commit();
}

} // namespace brisa

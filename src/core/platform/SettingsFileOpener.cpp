#include "core/platform/SettingsFileOpener.h"

#include "core/platform/DataFolder.h"

#include <QDir>

namespace brisa {

QStringList settingsFileCandidates(const QString& fileName)
{
    QStringList paths;
    const QString preferred = dataFilePath(fileName);
    if (!preferred.isEmpty())
        paths << preferred;
    paths << QDir::current().filePath(fileName);
    return paths;
}

OpenedSettingsFile openSettingsFile(const QStringList& paths)
{
    for (const QString& path : paths) {
        if (path.isEmpty())
            continue;
        auto file = std::make_unique<QFile>(path);
        if (file->exists()) {
            if (file->open(QIODevice::ReadWrite))
                return {std::move(file), false, path};
            continue;
        }
        if (file->open(QIODevice::ReadWrite | QIODevice::NewOnly))
            return {std::move(file), true, path};
    }
    return {};
}

} // namespace brisa

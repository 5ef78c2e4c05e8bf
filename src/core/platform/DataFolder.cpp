/*
 * Picks the folder for the program's own files and gives full paths in it; an empty result means
 * the folder is unusable.
 */
#include "core/platform/DataFolder.h"

#include <QDir>
#include <QStandardPaths>

namespace brisa {

QString preferredDataFolder()
{
    const QByteArray overridden = qgetenv("BRISA_DATA_DIR");
    // An override that cannot be created yields an empty result rather than falling back to the
    // platform folder.
    if (!overridden.isEmpty()) {
        const QString folder = QDir::cleanPath(QString::fromLocal8Bit(overridden));
        return QDir().mkpath(folder) ? folder : QString();
    }
#ifdef Q_OS_WIN
    const QString publicDocuments = QStringLiteral("C:/Users/Public/Documents");
    // The public documents folder is never created here; without it there is no data folder.
    if (!QDir(publicDocuments).exists())
        return {};
    const QString folder = publicDocuments + QStringLiteral("/Brisa Configurator");
#else
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (documents.isEmpty())
        return {};
    const QString folder = documents + QStringLiteral("/Brisa Configurator");
#endif
    // mkpath succeeds when the folder already exists, so the usual case returns the path.
    return QDir().mkpath(folder) ? folder : QString();
}

QString dataFilePath(const QString& fileName)
{
    const QString folder = preferredDataFolder();
    return folder.isEmpty() ? QString() : folder + QLatin1Char('/') + fileName;
}

} // namespace brisa

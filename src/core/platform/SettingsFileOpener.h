#pragma once

#include <QFile>
#include <QString>
#include <QStringList>

#include <memory>

namespace brisa {

// Where a program's settings file is looked for: the data folder first (when usable), then the
// current directory.
QStringList settingsFileCandidates(const QString& fileName);

// A settings file opened for reading and writing.
struct OpenedSettingsFile {
    std::unique_ptr<QFile> file;   // null: none of the paths could be opened or created
    bool created = false;          // the file did not exist and was created empty
    QString path;                  // the path that was opened

    explicit operator bool() const { return file != nullptr; }
};

// Opens the first of `paths` that exists and opens for reading and writing, or that does not
// exist and can be created. An existing file that does not open is passed over, never replaced.
// Empty paths are skipped.
OpenedSettingsFile openSettingsFile(const QStringList& paths);

} // namespace brisa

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
    // The file was created at a later candidate because the first could not be used (the
    // current directory instead of the data folder): the user is told where it went.
    bool createdInFallback = false;
    // Why the search stopped without a file, when a path holds something other than a regular
    // file (a folder, a pipe, a device, a link that leads nowhere). Empty otherwise.
    QString problem;

    explicit operator bool() const { return file != nullptr; }
};

// What stands at `path` when it is not a regular file (or a link to one): a short description
// for messages, or empty when the path is a regular file or does not exist at all.
QString nonRegularFileProblem(const QString& path);

// Opens the first of `paths` that exists as a regular file and opens for reading and writing, or
// that does not exist and can be created. An existing regular file that does not open is passed
// over, never replaced. Anything else at a path (a folder, a pipe, a device, a dangling or
// looping link) stops the search with `problem` set: such a file is never opened (a pipe would
// block the program) and never silently replaced by a file elsewhere. Empty paths are skipped.
OpenedSettingsFile openSettingsFile(const QStringList& paths);

// The note shown when a settings file had to be created outside the data folder.
QString settingsFileFallbackNote(const QString& path);

} // namespace brisa

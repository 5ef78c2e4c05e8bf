#pragma once

#include <QByteArray>
#include <QString>

namespace brisa {

// The small option files beside the settings (config-link.txt, mconfig-journal.txt): read only
// from a regular file, written whole through a temporary file renamed over the old one, so that
// a crash or a full disk leaves the old file as it was.

// The first `maxBytes` of the regular file `path`; empty when there is none, it is no regular
// file (a folder, a FIFO, a device) or it cannot be read.
QByteArray readSmallTextFile(const QString& path, qint64 maxBytes);

// Writes `text` in place of `path` when that is a regular file or does not exist yet; false when
// it is something else or the write failed.
bool writeSmallTextFile(const QString& path, const QByteArray& text);

} // namespace brisa

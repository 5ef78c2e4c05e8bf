#pragma once

#include "core/luminaires/GearSettings.h"

#include <QByteArray>
#include <QString>

#include <variant>

namespace brisa::luminaires {

// The luminaire settings file (.bls): 38 decimal lines ended by CR LF, UTF-8 with a byte-order
// mark. Lines 1..16 the groups ("1" member, "0" not), 17..32 the scene levels, then fade time,
// fade rate, maximum, minimum, system failure and power-on level.
namespace bls {

inline constexpr int LineCount = 38;

QByteArray encode(const GearSettings& settings);

// A file that cannot be taken: the 1-based line and what is wrong with it (line 0: the file).
struct Problem {
    int line = 0;
    QString text;
};
// Reads the bytes (with or without the byte-order mark, CR LF or LF). Refuses a file with fewer
// than 38 lines, a line that is not a number or a value outside its range.
std::variant<GearSettings, Problem> decode(const QByteArray& bytes);

// The name a save writes to: ".bls" appended unless the name ends in exactly ".bls".
QString withExtension(const QString& fileName);

// Writes the file through a temporary file renamed over the target, so a failed write keeps the
// old file. Returns an empty string on success, else the reason.
QString save(const QString& fileName, const GearSettings& settings);
// Reads and decodes a file; a file that cannot be opened is a Problem on line 0.
std::variant<GearSettings, Problem> load(const QString& fileName);

// "Строка 5: ..." for a message box.
QString describe(const Problem& problem);

} // namespace bls

} // namespace brisa::luminaires

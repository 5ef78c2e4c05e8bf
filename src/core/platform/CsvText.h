#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace brisa::csv {

// The files that the users open in a spreadsheet: UTF-8 with a byte-order mark (so that the
// Cyrillic texts are read as such), ";" between the fields (the list separator of a Russian
// locale) and CR LF after each row.
inline constexpr char Separator = ';';
inline const QByteArray ByteOrderMark("\xEF\xBB\xBF");
inline const QString RowEnd = QStringLiteral("\r\n");

// A field of the program's own making (numbers, addresses, "--", command names): quoted when it
// holds the separator, a quote or a line break, its quotes doubled.
QString field(const QString& text);

// A field of free text that came from outside (a device or site name, a record received from the
// gateway). A spreadsheet takes a cell that begins with "=", "+", "-", "@", a tab or CR for a
// formula; such a text is written with an apostrophe before it and quoted, so it shows as text.
QString textField(const QString& text);

// One row: the fields as given (already made with field() or textField()), joined, with CR LF.
QString row(const QStringList& fields);

} // namespace brisa::csv

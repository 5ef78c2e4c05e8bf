#pragma once

#include <QByteArray>
#include <QString>

namespace brisa::test {

// "01 06 00 19" or "01060019" -> bytes.
QByteArray hex(const char* text);
// Bytes -> "01 06 00 19".
QString toHex(const QByteArray& bytes);

// Paths of the project's programs, built beside the tests.
QString binaryPath(const QString& program);
QString sourcePath(const QString& relative);

} // namespace brisa::test

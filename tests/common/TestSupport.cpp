/*
 * Test helpers: hex() strips spaces and decodes hex text, toHex() prints bytes as spaced
 * upper-case hex, and the path helpers prefix build-time folder macros.
 */
#include "TestSupport.h"

namespace brisa::test {

QByteArray hex(const char* text)
{
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

QString toHex(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes.toHex(' ').toUpper());
}

QString binaryPath(const QString& program)
{
    return QStringLiteral(BRISA_BIN_DIR "/") + program;
}

QString sourcePath(const QString& relative)
{
    return QStringLiteral(BRISA_SOURCE_DIR "/") + relative;
}

} // namespace brisa::test

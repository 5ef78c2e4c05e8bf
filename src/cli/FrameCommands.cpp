// brisa-cli crc and frame: the checksum and the request bytes of the gateway link, offline.
#include "cli/Args.h"
#include "cli/CommandTable.h"
#include "core/link/ModbusFrames.h"

#include <cctype>
#include <ostream>

namespace brisa::cli {

namespace {

const char* const CrcUsage =
    "usage: brisa-cli crc HEX...\n"
    "  Prints the CRC-16/MODBUS of the given bytes as 0xXXXX.\n"
    "  HEX is pairs of hex digits; spaces between pairs and several arguments are allowed\n"
    "  (\"313233\", \"31 32 33\" and 31 32 33 are the same bytes).\n"
    "  example: brisa-cli crc 313233343536373839   ->  0x4B37\n";

const char* const FrameUsage =
    "usage: brisa-cli frame tcp write REG VALUE [--unit U] [--transaction T]\n"
    "       brisa-cli frame tcp read REG [--unit U] [--transaction T]\n"
    "       brisa-cli frame tcp block [--unit U] [--transaction T]\n"
    "       brisa-cli frame rtu write REG VALUE [--addr A]\n"
    "       brisa-cli frame rtu read REG [--addr A]\n"
    "       brisa-cli frame rtu block [--addr A]\n"
    "  Prints the request bytes as upper-case hex pairs separated by spaces.\n"
    "  REG 0..255, VALUE 0..65535, U and A 0..255, T 0..65535; decimal or 0x-hex.\n"
    "  Defaults: --unit 1, --transaction 1, --addr 1.\n"
    "  example: brisa-cli frame rtu write 25 1 --addr 1   ->  01 06 00 19 00 01 99 CD\n";

// The arguments are joined and their spaces removed, so "31 32" and the separate arguments 31 32
// give the same text.
QByteArray parseHex(const QStringList& parts)
{
    QString text = parts.join(QString());
    text.remove(QLatin1Char(' '));
    if (text.isEmpty())
        throw UsageError("no bytes given");
    if (text.size() % 2 != 0)
        throw UsageError(QStringLiteral("odd number of hex digits in '%1'").arg(parts.join(QLatin1Char(' '))).toStdString());
    // Each character is checked before decoding because QByteArray::fromHex skips invalid
    // characters instead of failing. Characters above 0x7F are refused before toLatin1 can map
    // them to something isxdigit might accept.
    for (const QChar c : text)
        if (c.unicode() > 0x7F || !std::isxdigit(static_cast<unsigned char>(c.toLatin1())))
            throw UsageError(QStringLiteral("'%1' is not a hex digit").arg(c).toStdString());
    return QByteArray::fromHex(text.toLatin1());
}

int runCrc(const QStringList& arguments, Output& io)
{
    Args args(arguments);
    // No options are accepted, so finish runs before the positionals are read.
    args.finish();
    const QByteArray bytes = parseHex(args.positionals());
    // The checksum is printed as four upper-case hex digits, as in the usage example 0x4B37.
    io.out << QString::asprintf("0x%04X", Crc16Modbus(bytes)).toStdString() << '\n';
    return 0;
}

int runFrame(const QStringList& arguments, Output& io)
{
    Args args(arguments);
    // Absent options stay empty rather than taking the default 1, so the carrier checks below can
    // tell that an option was given.
    const auto unit = args.number(QStringLiteral("--unit"), 0, 255);
    const auto transaction = args.number(QStringLiteral("--transaction"), 0, 65535);
    const auto address = args.number(QStringLiteral("--addr"), 0, 255);
    args.finish();
    const QStringList pos = args.positionals();
    if (pos.size() < 2)
        throw UsageError("carrier and request kind needed");
    const QString carrier = pos.at(0);
    const QString kind = pos.at(1);
    const bool tcp = carrier == QLatin1String("tcp");
    if (!tcp && carrier != QLatin1String("rtu"))
        throw UsageError(QStringLiteral("carrier must be tcp or rtu, not '%1'").arg(carrier).toStdString());
    if (tcp && address)
        throw UsageError("--addr is for rtu frames; tcp frames take --unit");
    if (!tcp && (unit || transaction))
        throw UsageError("--unit and --transaction are for tcp frames; rtu frames take --addr");

    // The count includes carrier and kind: write needs REG and VALUE (4), read needs REG (3), and
    // block needs nothing more (2).
    int expected = 0;
    if (kind == QLatin1String("write"))
        expected = 4;
    else if (kind == QLatin1String("read"))
        expected = 3;
    else if (kind == QLatin1String("block"))
        expected = 2;
    else
        throw UsageError(QStringLiteral("request kind must be write, read or block, not '%1'").arg(kind).toStdString());
    if (pos.size() != expected)
        throw UsageError(QStringLiteral("'%1' takes %2 argument(s)").arg(kind).arg(expected - 2).toStdString());

    // REG and VALUE are parsed only when the kind has them; otherwise they are 0 and the block
    // request ignores them.
    const auto reg = expected >= 3 ? static_cast<std::uint8_t>(parseNumber(pos.at(2), 0, 255, QStringLiteral("REG"))) : 0;
    const auto value = expected == 4 ? static_cast<std::uint16_t>(parseNumber(pos.at(3), 0, 65535, QStringLiteral("VALUE"))) : 0;
    // For tcp, u is the unit; for rtu it is the device address. Both default to 1, and the
    // transaction defaults to 1 as well.
    const auto u = static_cast<std::uint8_t>(tcp ? unit.value_or(1) : address.value_or(1));
    const auto t = static_cast<std::uint16_t>(transaction.value_or(1));

    QByteArray frame;
    if (tcp)
        frame = expected == 4 ? modbus::tcpWriteRequest(t, u, reg, value)
              : expected == 3 ? modbus::tcpReadRequest(t, u, reg)
                              : modbus::tcpBlockRequest(t, u);
    else
        frame = expected == 4 ? modbus::rtuWriteRequest(u, reg, value)
              : expected == 3 ? modbus::rtuReadRequest(u, reg)
                              : modbus::rtuBlockRequest(u);
    // toHex(' ') separates the pairs with spaces, giving output such as 01 06 00 19 00 01 99 CD.
    io.out << frame.toHex(' ').toUpper().toStdString() << '\n';
    return 0;
}

} // namespace

// Both commands work offline; they take only their arguments and no link opener.
void registerFrameCommands(CommandTable& table)
{
    table.add({QStringLiteral("crc"), QStringLiteral("CRC-16/MODBUS of hex bytes"), QString::fromLatin1(CrcUsage), runCrc});
    table.add({QStringLiteral("frame"), QStringLiteral("print a Modbus TCP or RTU request"), QString::fromLatin1(FrameUsage),
               runFrame});
}

} // namespace brisa::cli

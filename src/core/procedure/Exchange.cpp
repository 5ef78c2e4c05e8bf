/*
 * Turns an exchange into a short line of text naming its operation and the fields that operation
 * uses, with raw frames written as four-digit uppercase hexadecimal.
 */
#include "core/procedure/Exchange.h"

namespace brisa::procedure {

namespace {

// Pads with zeros to four hex digits and uppercases, so frame 0x1a2 reads 01A2.
QString hex(std::uint16_t frame) { return QStringLiteral("%1").arg(frame, 4, 16, QLatin1Char('0')).toUpper(); }

QString frameList(const std::vector<std::uint16_t>& frames)
{
    QStringList parts;
    for (std::uint16_t f : frames)
        parts << hex(f);
    return parts.join(QLatin1Char(' '));
}

} // namespace

QString Exchange::describe() const
{
    const QString a = QStringLiteral("A%1").arg(address);
    // Both labels come from address; the switch uses the G form only for the group operations,
    // where address holds the group number.
    const QString g = QStringLiteral("G%1").arg(address);
    switch (op) {
    case Op::Query:
        return QStringLiteral("query %1 %2").arg(a).arg(command);
    case Op::QueryOnce:
        return QStringLiteral("query-once %1 %2").arg(a).arg(command);
    case Op::QueryDtr:
        // The DTR number is kept in value and printed first, so queryDtr(3, 1) reads "query-dtr1
        // A3".
        return QStringLiteral("query-dtr%1 %2").arg(value).arg(a);
    case Op::SetDtr:
        // SetDtr keeps the DTR number in address, so setDtr(0, 200) reads "dtr0=200".
        return QStringLiteral("dtr%1=%2").arg(address).arg(value);
    case Op::StoreValue:
        return QStringLiteral("store %1 %2=%3").arg(a).arg(command).arg(value);
    case Op::StoreGroupValue:
        return QStringLiteral("store %1 %2=%3").arg(g).arg(command).arg(value);
    case Op::ArcPower:
        return QStringLiteral("arc %1 %2").arg(a).arg(value);
    case Op::GroupArcPower:
        return QStringLiteral("arc %1 %2").arg(g).arg(value);
    case Op::ReadMemory:
        return QStringLiteral("read %1 bank %2 at %3").arg(a).arg(command).arg(value);
    case Op::ReadNextMemory:
        return QStringLiteral("read-next %1").arg(a);
    case Op::Command:
        return QStringLiteral("command %1 %2").arg(a).arg(command);
    case Op::CommandTwice:
        return QStringLiteral("command-twice %1 %2").arg(a).arg(command);
    case Op::Config:
        return QStringLiteral("config %1 %2").arg(a).arg(command);
    case Op::Frame:
        return QStringLiteral("frame %1").arg(frameList(frames));
    case Op::FramePair:
        return QStringLiteral("frame-pair %1").arg(frameList(frames));
    case Op::Group:
        return QStringLiteral("group %1").arg(frameList(frames));
    case Op::Wait:
        return QStringLiteral("wait %1 ms").arg(wait.count());
    case Op::ReadRegister:
        return QStringLiteral("read register %1").arg(address);
    case Op::WriteRegister:
        // command carries the verify flag: when it is zero, as from writeRegister with verify
        // false, " unverified" is appended.
        return QStringLiteral("register %1:=%2%3").arg(address).arg(value).arg(command ? QString() : QStringLiteral(" unverified"));
    case Op::ReadImage:
        return QStringLiteral("read register image");
    case Op::CheckReply:
        return QStringLiteral("check reply");
    case Op::BusCheck:
        return QStringLiteral("bus check");
    }
    // Reached only for an op value outside the enumerators, and gives an empty text.
    return QString();
}

} // namespace brisa::procedure

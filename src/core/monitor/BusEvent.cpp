/*
 * Turns the integer target and command codes of a BusEvent into the texts of the decoded view.
 * targetText and commandName name the two parts, describe joins them with the value into one line,
 * and answerText fills the answer column. Extended codes take their names from the device-type
 * command facts and fall back to a numbered name.
 */
#include "core/monitor/BusEvent.h"

#include "core/dali/CommandFacts.h"

namespace brisa::monitor {

QString targetText(int t)
{
    // Example: target 3 gives "A3", and target 66 gives "G2" because groups start at FirstGroup
    // (64).
    if (target::isShort(t))
        return QStringLiteral("A%1").arg(t);
    if (target::isGroup(t))
        return QStringLiteral("G%1").arg(t - target::FirstGroup);
    if (t == target::Broadcast)
        return QStringLiteral("ALL");
    return {};
}

QString commandName(int c)
{
    if (c == code::NoCommand)
        return {};
    if (c == code::DirectArcPower)
        return QStringLiteral("DAPC");
    // Example: extended(8, 250) is 0x10000 * 9 + 250, so type 8 and number 250 give "DT8 " plus
    // the facts' name, or "DT8 COMMAND 250".
    if (code::isExtended(c)) {
        const int type = code::extendedType(c);
        const int number = code::extendedNumber(c);
        const dali::CommandFacts* facts = dali::extendedCommandFacts(type, number);
        return QStringLiteral("DT%1 ").arg(type)
            + (facts ? facts->name : QStringLiteral("COMMAND %1").arg(number));
    }
    if (const dali::CommandFacts* facts = dali::commandFacts(c))
        return facts->name;
    // A code with no facts is shown by its number, as a standard command below 256 and as a
    // special command from 256 up.
    return c < 256 ? QStringLiteral("COMMAND %1").arg(c) : QStringLiteral("SPECIAL %1").arg(c);
}

QString describe(const BusEvent& e)
{
    switch (e.kind) {
    case EventKind::Undecoded: return QStringLiteral("undecoded");
    case EventKind::Answer: return QStringLiteral("answer %1").arg(e.value);
    case EventKind::Collision: return QStringLiteral("answer collision");
    // Only a forward frame goes on to the joined target, name and value below.
    case EventKind::Forward: break;
    }
    QString text = targetText(e.target);
    const QString name = commandName(e.command);
    if (!name.isEmpty()) {
        if (!text.isEmpty())
            text += QLatin1Char(' ');
        text += name;
    }
    // A value of -1 means none and adds nothing; otherwise it is appended, as in "A3 DAPC 200".
    if (e.value >= 0)
        text += QLatin1Char(' ') + QString::number(e.value);
    return text;
}

QString answerText(const BusEvent& e)
{
    if (e.kind == EventKind::Answer)
        return QString::number(e.value);
    if (e.kind == EventKind::Collision)
        return QStringLiteral("collision");
    // A forward frame gets answer text only once it is a query whose noAnswer has been set.
    if (e.query && e.noAnswer)
        return QStringLiteral("нет ответа");
    return {};
}

} // namespace brisa::monitor

/*
 * Checks a BusEvent against a TrafficFilter's period, target, kind, command-name part and text
 * part, where every set condition must hold. It also lists the command codes whose name holds a
 * given part.
 */
#include "core/monitor/TrafficFilter.h"

namespace brisa::monitor {
namespace {

// A part of a command's name, any case, dashes and spaces alike ("query-max-level" finds
// QUERY MAX LEVEL, "groups 0 7" finds QUERY GROUPS 0-7).
bool nameContains(const QString& name, const QString& part)
{
    QString n = name;
    QString p = part;
    // Dashes become spaces on both sides, but only the part is simplified: "groups--0 7" turns
    // into "groups 0 7" and is found inside "QUERY GROUPS 0 7".
    n.replace(QLatin1Char('-'), QLatin1Char(' '));
    p.replace(QLatin1Char('-'), QLatin1Char(' '));
    return n.contains(p.simplified(), Qt::CaseInsensitive);
}

} // namespace

bool TrafficFilter::isEmpty() const
{
    return !fromMs && !toMs && !target && command.isEmpty() && !answersOnly && !collisionsOnly && text.isEmpty();
}

bool TrafficFilter::matches(const BusEvent& event) const
{
    if (fromMs && event.stampMs < *fromMs)
        return false;
    if (toMs && event.stampMs > *toMs)
        return false;
    if (target && event.target != *target)
        return false;
    // answersOnly lets collisions through too; with collisionsOnly also set, only collisions pass.
    if (answersOnly && event.kind != EventKind::Answer && event.kind != EventKind::Collision)
        return false;
    if (collisionsOnly && event.kind != EventKind::Collision)
        return false;
    if (!command.isEmpty() && !nameContains(commandName(event.command), command))
        return false;
    // The text part passes if it appears either in the raw record or in the command's name.
    if (!text.isEmpty() && !event.raw.contains(text, Qt::CaseInsensitive)
        && !nameContains(commandName(event.command), text))
        return false;
    return true;
}

std::vector<int> commandsNamed(const QString& part)
{
    std::vector<int> codes;
    const auto consider = [&](int c) {
        const QString name = commandName(c);
        if (!name.isEmpty() && nameContains(name, part))
            codes.push_back(c);
    };
    // Considers every code from 0 to 275, then DAPC, then commands 224 to 255 of device types 1, 6
    // and 8. Codes without a name are skipped.
    for (int c = 0; c <= 275; ++c)
        consider(c);
    consider(code::DirectArcPower);
    for (const int type : {1, 6, 8})
        for (int c = 224; c <= 255; ++c)
            consider(code::extended(type, c));
    return codes;
}

} // namespace brisa::monitor

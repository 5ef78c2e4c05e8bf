#include "core/monitor/TrafficFilter.h"

namespace brisa::monitor {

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
    if (answersOnly && event.kind != EventKind::Answer && event.kind != EventKind::Collision)
        return false;
    if (collisionsOnly && event.kind != EventKind::Collision)
        return false;
    if (!command.isEmpty() && !commandName(event.command).contains(command, Qt::CaseInsensitive))
        return false;
    if (!text.isEmpty() && !event.raw.contains(text, Qt::CaseInsensitive)
        && !commandName(event.command).contains(text, Qt::CaseInsensitive))
        return false;
    return true;
}

std::vector<int> commandsNamed(const QString& part)
{
    std::vector<int> codes;
    const auto consider = [&](int c) {
        const QString name = commandName(c);
        if (!name.isEmpty() && !name.startsWith(QLatin1Char('[')) && name.contains(part, Qt::CaseInsensitive))
            codes.push_back(c);
    };
    for (int c = 0; c <= 275; ++c)
        consider(c);
    consider(code::DirectArcPower);
    for (const int type : {6, 8})
        for (int c = 224; c <= 255; ++c)
            consider(code::extended(type, c));
    return codes;
}

} // namespace brisa::monitor

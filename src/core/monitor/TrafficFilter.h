#pragma once

#include "core/monitor/BusEvent.h"

#include <QString>

#include <optional>
#include <vector>

namespace brisa::monitor {

// Which records to show or export: a period, a target, a part of the command name, answers or
// collisions only, and a part of the text. The same filter serves the live view (matches()) and
// the stored traffic (TrafficStore).
struct TrafficFilter {
    std::optional<qint64> fromMs;   // inclusive
    std::optional<qint64> toMs;     // inclusive
    std::optional<int> target;      // a short address, a group or broadcast (see target::)
    QString command;                // a part of the command name, any case, '-' as a space ("max-level")
    bool answersOnly = false;       // answers and collisions
    bool collisionsOnly = false;
    QString text;                   // a part of the record's text or of its command's name

    bool isEmpty() const;
    bool matches(const BusEvent& event) const;
};

// The command codes whose name holds `part` (any case, '-' as a space): the standard and special commands,
// DAPC and the device-type commands of types 6 and 8.
std::vector<int> commandsNamed(const QString& part);

} // namespace brisa::monitor

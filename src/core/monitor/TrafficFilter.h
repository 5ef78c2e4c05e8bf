#pragma once

#include "core/monitor/BusEvent.h"

#include <QString>

#include <optional>
#include <vector>

namespace brisa::monitor {

// Which records to show or export, as the user gave it: a period, a target, a part of the command
// name, answers or collisions only, and a part of the text.
struct TrafficFilter {
    std::optional<qint64> fromMs;   // inclusive
    std::optional<qint64> toMs;     // inclusive
    std::optional<int> target;      // a short address, a group or broadcast (see target::)
    QString command;                // a part of the command name, any case, '-' as a space ("max-level")
    bool answersOnly = false;       // answers and collisions
    bool collisionsOnly = false;
    QString text;                   // a part of the record's text or of its command's name

    bool isEmpty() const;
    // Whether the record passes (builds a TrafficMatch; keep one where many records are matched).
    bool matches(const BusEvent& event) const;
};

// A filter made ready to match, the one definition of what a filter lets through: the live view
// matches its records with it and the journal builds its query from the same parts, so both show
// the same records for the same filter.
// - The command part names codes: every command whose name holds the part, any case, dashes and
//   spaces alike, runs of spaces as one. A part that holds nothing else (only dashes, spaces or
//   control characters) sets no condition.
// - The text part matches a record whose text holds it, letters A-Z in any case and every other
//   character as it is, or whose command's name holds it as above. Control characters (a NUL) in
//   the part are dropped; a part left empty sets no condition.
class TrafficMatch {
public:
    explicit TrafficMatch(const TrafficFilter& filter);

    bool matches(const BusEvent& event) const;

    const TrafficFilter& filter() const { return filter_; }
    // The codes the command part names; empty optional when it sets no condition.
    const std::optional<std::vector<int>>& commandCodes() const { return commandCodes_; }
    // The text part as matched; empty when it sets no condition.
    const QString& text() const { return text_; }
    // The codes whose name holds the text part.
    const std::vector<int>& textCodes() const { return textCodes_; }

private:
    TrafficFilter filter_;
    std::optional<std::vector<int>> commandCodes_;
    QString text_;
    std::vector<int> textCodes_;
};

// The command codes whose name holds `part` (any case, '-' as a space, runs of spaces as one):
// the standard and special commands, DAPC and the commands of every device type after ENABLE
// DEVICE TYPE. Empty for a part that holds no more than dashes and spaces.
std::vector<int> commandsNamed(const QString& part);

// Whether `text` holds `part`, A-Z matched in any case and every other character exactly (the
// journal's query matches the same way).
bool holdsText(const QString& text, const QString& part);

} // namespace brisa::monitor

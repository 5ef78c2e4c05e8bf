/*
 * Counts bus traffic per wall second in a ring of KeptSeconds slots, and counts forward frames per
 * target until reset. add() files each event in the slot of its own second and renews a slot that
 * still holds an older second. lastSeconds and total read the ring back for a window ending at a
 * given second. busiest ranks the per-target counts.
 */
#include "core/monitor/BusStatistics.h"

#include "core/monitor/LocalTime.h"

#include <algorithm>

namespace brisa::monitor {
namespace {
size_t slotOf(qint64 second)
{
    const qint64 n = BusStatistics::KeptSeconds;
    // The double modulo keeps the slot in 0..599 for negative seconds too: -1 % 600 is -1 in C++,
    // and (-1 + 600) % 600 is 599.
    return static_cast<size_t>(((second % n) + n) % n);
}
} // namespace

BusStatistics::Second& BusStatistics::bucket(qint64 second)
{
    Second& s = seconds_[slotOf(second)];
    // A slot still holding another second is zeroed before use, so counts from 600 seconds earlier
    // never mix in.
    if (s.second != second)
        s = Second{second};
    return s;
}

void BusStatistics::add(const BusEvent& e)
{
    // The unanswered query is counted in the second of the record that closes it, not in the
    // query's own second.
    Second& s = bucket(wallSecondsOfMs(e.stampMs));
    // A record that shows the query before it went unanswered counts that query.
    if (e.closesUnanswered)
        ++s.noAnswers;
    switch (e.kind) {
    case EventKind::Forward:
        ++s.frames;
        // Targets 0..80 index perTarget_, which has Broadcast + 1 entries; None (-1) is not
        // counted.
        if (e.target >= 0 && e.target <= target::Broadcast)
            ++perTarget_[static_cast<size_t>(e.target)];
        break;
    case EventKind::Answer: ++s.answers; break;
    case EventKind::Collision: ++s.collisions; break;
    case EventKind::Undecoded: break;
    }
}

void BusStatistics::reset()
{
    seconds_.fill(Second{});
    perTarget_.fill(0);
}

std::vector<BusStatistics::Second> BusStatistics::lastSeconds(qint64 nowSecond, int count) const
{
    // At most the 600 kept seconds can be read back; a count of 0 or less gives an empty vector.
    count = std::clamp(count, 0, KeptSeconds);
    std::vector<Second> out;
    out.reserve(static_cast<size_t>(count));
    // Example: nowSecond 1000 and count 3 give seconds 998, 999 and 1000. A slot holding another
    // second was overwritten or never filled, so it reads as zeros.
    for (qint64 second = nowSecond - count + 1; second <= nowSecond; ++second) {
        const Second& s = seconds_[slotOf(second)];
        out.push_back(s.second == second ? s : Second{second});
    }
    return out;
}

BusStatistics::Second BusStatistics::total(qint64 nowSecond, int count) const
{
    Second sum{nowSecond};
    for (const Second& s : lastSeconds(nowSecond, count)) {
        sum.frames += s.frames;
        sum.answers += s.answers;
        sum.noAnswers += s.noAnswers;
        sum.collisions += s.collisions;
    }
    return sum;
}

std::vector<std::pair<int, qint64>> BusStatistics::busiest(int count) const
{
    std::vector<std::pair<int, qint64>> list;
    for (size_t t = 0; t < perTarget_.size(); ++t)
        if (perTarget_[t] > 0)
            list.emplace_back(static_cast<int>(t), perTarget_[t]);
    // The sort is stable, so targets with equal counts stay in ascending target order.
    std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    // A negative count empties the list.
    if (static_cast<int>(list.size()) > count)
        list.resize(static_cast<size_t>(std::max(0, count)));
    return list;
}

} // namespace brisa::monitor

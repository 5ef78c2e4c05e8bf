/*
 * Deterministic fault rules for single Modbus requests, kept in two lists and a busy counter, all
 * guarded by one mutex. The set-up calls append rules or set the counter. The per-request hooks
 * onWrite, loseRead and busyLook take one use from the first matching rule, in insertion order,
 * and drop a counted rule once it is used up.
 */
#include "simulator/RequestFaults.h"

#include <algorithm>

namespace brisa::sim {

void RequestFaults::loseWrites(int reg, std::optional<std::uint16_t> value, int count, WritePart part)
{
    std::lock_guard l(m_);
    writes_.push_back({reg, value, count, part});
}

void RequestFaults::loseReads(int reg, int count)
{
    std::lock_guard l(m_);
    reads_.push_back({reg, count});
}

void RequestFaults::answerBusy(int looks)
{
    std::lock_guard l(m_);
    busyLooks_ = std::max(0, looks);
}

void RequestFaults::clear()
{
    std::lock_guard l(m_);
    writes_.clear();
    reads_.clear();
    busyLooks_ = 0;
}

// Spends one use of a rule's count. Always (-1) matches without ever being spent. Any other count
// at 0 or below never matches. For example, 2 becomes 1, then 0, and after that it no longer
// matches.
bool RequestFaults::take(int& count)
{
    if (count == Always)
        return true;
    if (count <= 0)
        return false;
    --count;
    return true;
}

// Returns {false, false} for a lost request and {true, false} for a lost answer, so the client
// gets no answer either way. With no matching rule it returns the default {true, true}. Always
// rules keep count -1 and are never erased.
RequestFaults::WriteFate RequestFaults::onWrite(int reg, std::uint16_t value)
{
    std::lock_guard l(m_);
    for (auto it = writes_.begin(); it != writes_.end(); ++it) {
        if (it->reg != reg || (it->value && *it->value != value) || !take(it->count))
            continue;
        const WriteFate fate{it->part == WritePart::Answer, false};
        // Erasing invalidates `it`, which is safe only because the function returns right after.
        if (it->count == 0)
            writes_.erase(it);
        return fate;
    }
    return {};
}

bool RequestFaults::loseRead(int reg)
{
    std::lock_guard l(m_);
    for (auto it = reads_.begin(); it != reads_.end(); ++it) {
        if (it->reg != reg || !take(it->count))
            continue;
        if (it->count == 0)
            reads_.erase(it);
        return true;
    }
    return false;
}

bool RequestFaults::busyLook(int reg)
{
    // The register check needs no lock because it reads no shared state.
    if (reg != ReplyStateRegister)
        return false;
    std::lock_guard l(m_);
    if (busyLooks_ <= 0)
        return false;
    --busyLooks_;
    return true;
}

} // namespace brisa::sim

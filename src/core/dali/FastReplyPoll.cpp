/*
 * Paces reads of gateway register 24 after a frame is confirmed in register 25. Looks start at the
 * earliest moment the exchange could have ended and repeat every 2 ms until a final state, yet a
 * non-final state is never returned before the fixed waits would have read. wrote() must follow
 * each confirmed write, since it resets the deadline and final flag that look() and settle() use.
 */
#include "core/dali/FastReplyPoll.h"

#include <algorithm>

namespace brisa {

void FastReplyPoll::wrote()
{
    written_ = clock_.now();
    // The first look is due 50 ms after the write (25 after it plus 25 before the read), and each
    // later look adds 25, so a write at 1000 gives 1050, 1075, 1100.
    nextDeadline_ = *written_ + 2 * FixedPause;
    // The exchange that ended just before may still keep the bus quiet for a moment; the end was
    // seen up to one step after it happened.
    Milliseconds start = *written_;
    // For example, if the last end was seen at 997 and the write comes at 998, then 997+5-2=1000
    // becomes the start and the earliest end is 1027.
    if (ended_ && *ended_ + Settling - Step > start)
        start = *ended_ + Settling - Step;
    earliestEnd_ = start + EarliestEnd;
    final_ = false;
}

void FastReplyPoll::sleepUntil(Milliseconds moment)
{
    const Milliseconds now = clock_.now();
    if (moment > now)
        clock_.sleep(moment - now);
}

std::optional<std::uint16_t> FastReplyPoll::lookUntil(Milliseconds deadline, const ReadState& read)
{
    sleepUntil(std::min(earliestEnd_, deadline));
    for (;;) {
        const auto state = read();
        if (!state)
            return state;
        if (isFinal(*state)) {
            final_ = true;
            ended_ = clock_.now();
            return state;
        }
        const Milliseconds now = clock_.now();
        if (now >= deadline)
            return state;
        // Capping at the deadline keeps the last sleep from overshooting the time a fixed-wait
        // read would have answered.
        clock_.sleep(std::min(Step, deadline - now));
    }
}

std::optional<std::uint16_t> FastReplyPoll::look(const ReadState& read)
{
    // With no write yet, or once a state is final, the state cannot change, so the read happens at
    // once.
    if (!written_ || final_)
        return read();
    const Milliseconds deadline = nextDeadline_;
    nextDeadline_ += FixedPause;
    return lookUntil(deadline, read);
}

void FastReplyPoll::settle(const ReadState& read)
{
    if (!written_ || final_)
        return;
    const Milliseconds bound = *written_ + 2 * FixedPause;
    // Past 50 ms after the write, the fixed waits would already let the next frame go.
    if (clock_.now() >= bound)
        return;
    lookUntil(bound, read);
}

} // namespace brisa

#pragma once

#include "core/platform/Clock.h"

#include <cstdint>
#include <functional>
#include <optional>

namespace brisa {

// The pace of the DALI mailbox with the fast reply poll (a link setting, off by default).
//
// With the fixed waits the link pauses 25 ms after every confirmed write of register 25 and
// 25 ms before every read of register 24, about 1.6 times what a DALI exchange takes. With the
// fast reply poll the channel writes and reads without those pauses and this pacer decides
// when to look at register 24 instead: from the earliest moment the exchange could have ended
// (the forward frame, the shortest wait for an answer and a backward frame: 67 half-bits of
// 416.7 us, 27 ms, counted from when the frame can start: a frame written right after the last
// exchange ended waits for the bus to settle first) in short steps, until the state is final
// (anything but 0 "nothing sent yet" and 2 "on the bus"). Everything the channel does with the states stays the same:
//   - look() stands for one read of register 24 with the fixed waits, and never ends sooner
//     with a state that is not final than that read would have been made: the k-th look after
//     a write is answered at the latest 25 + 25 * k ms after it, as with the fixed waits, so a
//     busy gateway gets the same time and the same re-sends as before;
//   - once a final state was seen, the state cannot change until the next frame is written, so
//     later looks read at once;
//   - settle(), called before the next frame is written, waits until the last frame has left
//     the bus (final state) or the fixed waits would have let the next frame go (50 ms after
//     the write, at most), so frames never pile up in the gateway.
class FastReplyPoll {
public:
    using ReadState = std::function<std::optional<std::uint16_t>()>;

    explicit FastReplyPoll(Clock& clock) : clock_(clock) {}

    // A frame was confirmed in register 25 just now.
    void wrote();
    // One look at register 24 through `read` (see above); nullopt when the read failed.
    std::optional<std::uint16_t> look(const ReadState& read);
    // Before the next frame: waits for the last one to leave the bus, within the bound above.
    void settle(const ReadState& read);

    // 38 + 7 + 22 half-bits of 416.7 us: forward frame, shortest answer delay, backward frame.
    static constexpr Milliseconds EarliestEnd{27};
    static constexpr Milliseconds Step{2};
    // The quiet time the bus keeps after an exchange before the next forward frame.
    static constexpr Milliseconds Settling{5};
    // The fixed waits: after a confirmed write, and before each read of register 24.
    static constexpr Milliseconds FixedPause{25};

    static bool isFinal(std::uint16_t state) { return state != 0 && state != 2; }

private:
    // Looks from the earliest end of the last frame until a final state or `deadline`.
    std::optional<std::uint16_t> lookUntil(Milliseconds deadline, const ReadState& read);
    void sleepUntil(Milliseconds moment);

    Clock& clock_;
    std::optional<Milliseconds> written_; // when the last frame was confirmed
    Milliseconds earliestEnd_{0};         // the earliest end of the last frame's exchange
    std::optional<Milliseconds> ended_;   // when the last exchange was seen ended
    Milliseconds nextDeadline_{0};        // the latest answer of the next look
    bool final_ = false;                  // a final state was seen since the last frame
};

} // namespace brisa

#pragma once

#include <atomic>

namespace brisa {

// The two flags every DaliChannel carries. The main channel's busy flag is the program's
// operation lock; the bus-fault flag locks the controls as well. Profile tasks on worker threads
// write them too, hence atomics.
struct ChannelFlags {
    std::atomic<bool> busy{false};
    std::atomic<bool> busFault{false};
};

} // namespace brisa

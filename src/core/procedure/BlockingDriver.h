#pragma once

#include "core/procedure/Procedure.h"

#include <atomic>
#include <functional>

namespace brisa {
class DaliChannel;
}

namespace brisa::procedure {

class ExchangeRunner;

// Runs a procedure to its end on the calling thread (brisa-cli, tests): each exchange is
// performed by the runner, and a pause sleeps on the runner's clock. After cancel() (from any
// thread) every further exchange gets Cancelled without touching the bus.
class BlockingDriver {
public:
    using ProgressSink = std::function<void(const Progress&)>;
    explicit BlockingDriver(ExchangeRunner& runner) : runner_(runner) {}

    // False when the procedure was cancelled before its end.
    bool run(Procedure& procedure, const ProgressSink& onProgress = {});
    bool run(Procedure&& procedure, const ProgressSink& onProgress = {}) { return run(procedure, onProgress); }
    void cancel() { cancelled_.store(true); }
    bool cancelled() const { return cancelled_.load(); }

private:
    ExchangeRunner& runner_;
    std::atomic<bool> cancelled_{false};
};

// Runs a procedure without pauses to its end on the channel, on the calling thread: the blocking
// form of a procedure for callers that need its result at once.
void runOnChannel(DaliChannel& channel, Procedure procedure);

} // namespace brisa::procedure

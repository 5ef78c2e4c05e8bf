/*
 * Drives a procedure step by step on the calling thread: each pending exchange goes to the runner
 * and its reply goes back through resume, until nothing is pending.
 */
#include "core/procedure/BlockingDriver.h"

#include "core/procedure/ExchangeRunner.h"

namespace brisa::procedure {

bool BlockingDriver::run(Procedure& procedure, const ProgressSink& onProgress)
{
    bool pending = procedure.hasPending() || procedure.start();
    while (true) {
        if (procedure.takeProgressChange() && onProgress)
            onProgress(procedure.progress());
        if (!pending)
            break;
        // After cancel, each remaining step gets Cancelled without reaching the runner.
        const DaliReply reply = cancelled_.load() ? DaliReply::of(DaliReply::Kind::Cancelled)
                                                  : runner_.run(procedure.pending());
        pending = procedure.resume(reply);
    }
    return !cancelled_.load();
}

void runOnChannel(DaliChannel& channel, Procedure procedure)
{
    ChannelRunner runner(channel);
    BlockingDriver(runner).run(procedure);
}

} // namespace brisa::procedure

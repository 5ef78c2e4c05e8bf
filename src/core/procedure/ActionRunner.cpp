/*
 * Runs a window's single actions one after another on the channel's busy flag. post() either takes
 * the flag and starts the action or, while this runner holds it, queues the action, replacing a
 * waiting one of the same nonzero kind. Each end calls its `then`, starts the next waiting action,
 * and when none is left releases the flag and emits idle().
 */
#include "core/procedure/ActionRunner.h"

#include "core/platform/ChannelFlags.h"

#include <algorithm>
#include <utility>

namespace brisa::procedure {

ActionRunner::ActionRunner(ExchangeRunner& runner, ChannelFlags& lock, QObject* parent)
    : QObject(parent), lock_(lock), run_(runner)
{
    connect(&run_, &ProcedureRun::ended, this, &ActionRunner::ended);
}

ActionRunner::~ActionRunner()
{
    // Waiting actions are cleared before the run is dropped, so none is started during
    // destruction; the flag is released only if this runner took it.
    waiting_.clear();
    run_.drop();
    if (holding_)
        lock_.busy.store(false);
}

bool ActionRunner::post(int kind, Make make, Then then)
{
    Action action{kind, std::move(make), std::move(then)};
    // While holding, a post always succeeds: three level posts of kind 2 during a run leave one
    // waiting action carrying the newest level, while kind 0 posts all queue.
    if (holding_) {
        const auto same = std::find_if(waiting_.begin(), waiting_.end(),
                                       [kind](const Action& a) { return kind != 0 && a.kind == kind; });
        if (same != waiting_.end())
            *same = std::move(action);
        else
            waiting_.push_back(std::move(action));
        return true;
    }
    bool expected = false;
    // Takes the flag only when it is free; another job holding it makes post() fail with nothing
    // queued.
    if (!lock_.busy.compare_exchange_strong(expected, true))
        return false;
    holding_ = true;
    start(std::move(action));
    return true;
}

void ActionRunner::start(Action action)
{
    then_ = std::move(action.then);
    run_.begin(action.make());
    run_.runInBackground();
}

void ActionRunner::ended()
{
    // `then` may post another action: it waits behind the ones already waiting.
    const Then then = std::exchange(then_, {});
    if (then)
        then();
    if (!waiting_.empty()) {
        Action next = std::move(waiting_.front());
        waiting_.pop_front();
        start(std::move(next));
        return;
    }
    // Release only when this runner took the flag.
    if (holding_) {
        holding_ = false;
        lock_.busy.store(false);
        emit idle();
    }
}

void ActionRunner::waitForIdle()
{
    // Each runToEnd ends the current action, whose end starts the next waiting one, so the loop
    // goes on until the queue is empty.
    while (holding_ && run_.active())
        run_.runToEnd();
}

} // namespace brisa::procedure

#pragma once

#include "core/procedure/ProcedureRun.h"

#include <QObject>

#include <deque>
#include <functional>

namespace brisa {
struct ChannelFlags;
}

namespace brisa::procedure {

class ExchangeRunner;

// The single actions of a window (locate, a level, a device setting, a short read), each a small
// procedure run in the background, one at a time, under the channel's busy flag. An action asked
// for while another runs waits for it; a waiting action of the same kind is replaced by the newer
// one, so a slider that moves fast sends only its newest level once the exchange before has
// ended and nothing queues up on the bus. Kind 0 is never replaced (every click counts).
class ActionRunner final : public QObject {
    Q_OBJECT
public:
    using Make = std::function<Procedure()>;
    using Then = std::function<void()>;

    ActionRunner(ExchangeRunner& runner, ChannelFlags& lock, QObject* parent = nullptr);
    ~ActionRunner() override;

    // `make` builds the procedure when its turn comes; `then` runs on this thread when it has
    // ended. False (and nothing done) when another job holds the channel's busy flag.
    bool post(int kind, Make make, Then then = {});
    // Runs or waits; the busy flag is held meanwhile.
    bool busy() const { return holding_; }
    // The actions not yet started are dropped (a job that needs the bus is about to begin).
    void dropWaiting() { waiting_.clear(); }
    // Until nothing runs or waits (tests, and a job that must follow the actions).
    void waitForIdle();

signals:
    // Nothing runs or waits any more; the busy flag is released.
    void idle();

private:
    struct Action {
        int kind = 0;
        Make make;
        Then then;
    };
    void start(Action action);
    void ended();

    ChannelFlags& lock_;
    bool holding_ = false;
    Then then_;
    std::deque<Action> waiting_;
    ProcedureRun run_;
};

} // namespace brisa::procedure

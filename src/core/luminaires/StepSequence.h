#pragma once

#include "core/procedure/ExchangeRunner.h"
#include "core/procedure/Procedure.h"

#include <functional>
#include <utility>
#include <variant>
#include <vector>

namespace brisa::luminaires {

// A long DALI sequence cut into steps (one query or one configuration unit each). A step is a
// procedure (it states its exchanges; see Procedure.h) or, for sequences not yet written that
// way, a function that does its own blocking exchanges. all() is the whole rest of the sequence
// as one procedure, with progress after each step: a window runs it in the background. step()
// and runToEnd() run it blocking (command line, tests) with the runner given at construction.
// A cancelled sequence runs no further step. A procedure step should call a coroutine function
// (its arguments are copied into its frame), not be a coroutine lambda with captures.
class StepSequence {
public:
    using Blocking = std::function<void()>;
    using ProcedureStep = std::function<procedure::Procedure()>;

    StepSequence() = default;
    explicit StepSequence(procedure::ExchangeRunner& runner) : runner_(&runner) {}
    StepSequence(const StepSequence&) = delete;
    StepSequence& operator=(const StepSequence&) = delete;

    void add(Blocking step) { steps_.emplace_back(std::move(step)); }
    void addProcedure(ProcedureStep step) { steps_.emplace_back(std::move(step)); }

    // Runs the next step; false when nothing was left to run.
    bool step();
    void runToEnd()
    {
        while (step()) {
        }
    }
    // The steps not yet run, as one procedure reporting {done, count} after each.
    procedure::Procedure all();
    void cancel() { cancelled_ = true; }

    bool finished() const { return cancelled_ || next_ >= steps_.size(); }
    bool cancelled() const { return cancelled_; }
    bool complete() const { return !cancelled_ && next_ >= steps_.size(); }
    int done() const { return static_cast<int>(next_); }
    int count() const { return static_cast<int>(steps_.size()); }

private:
    procedure::ExchangeRunner* runner_ = nullptr;
    std::vector<std::variant<Blocking, ProcedureStep>> steps_;
    std::size_t next_ = 0;
    bool cancelled_ = false;
};

} // namespace brisa::luminaires

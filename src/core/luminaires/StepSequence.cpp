#include "core/luminaires/StepSequence.h"

#include "core/procedure/BlockingDriver.h"

namespace brisa::luminaires {

bool StepSequence::step()
{
    if (cancelled_ || next_ >= steps_.size())
        return false;
    // The step may be long; count it before, so a step that looks at done() sees itself.
    auto& s = steps_[next_++];
    if (auto* blocking = std::get_if<Blocking>(&s)) {
        (*blocking)();
    } else if (runner_) {
        procedure::BlockingDriver(*runner_).run(std::get<ProcedureStep>(s)());
    } else {
        cancelled_ = true; // a procedure step with nothing to run it on cannot be done
    }
    return true;
}

procedure::Procedure StepSequence::all()
{
    while (!cancelled_ && next_ < steps_.size()) {
        auto& s = steps_[next_++];
        if (auto* blocking = std::get_if<Blocking>(&s))
            (*blocking)();
        else
            co_await std::get<ProcedureStep>(s)();
        co_await procedure::report({done(), count(), QString()});
    }
}

} // namespace brisa::luminaires

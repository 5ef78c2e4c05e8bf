#pragma once

#include <functional>
#include <utility>
#include <vector>

namespace brisa::luminaires {

// A long DALI sequence cut into steps (one query or one configuration step each), so that a
// window runs one step per timer tick and stays responsive while the command line and tests run
// them all at once. A cancelled sequence runs no further step.
class StepSequence {
public:
    void add(std::function<void()> step) { steps_.push_back(std::move(step)); }

    // Runs the next step; false when nothing was left to run.
    bool step()
    {
        if (cancelled_ || next_ >= steps_.size())
            return false;
        // The step may be long (a blocking DALI exchange); count it before, so a step that
        // looks at done() sees itself.
        steps_[next_++]();
        return true;
    }
    void runToEnd()
    {
        while (step()) {
        }
    }
    void cancel() { cancelled_ = true; }

    bool finished() const { return cancelled_ || next_ >= steps_.size(); }
    bool cancelled() const { return cancelled_; }
    bool complete() const { return !cancelled_ && next_ >= steps_.size(); }
    int done() const { return static_cast<int>(next_); }
    int count() const { return static_cast<int>(steps_.size()); }

private:
    std::vector<std::function<void()>> steps_;
    std::size_t next_ = 0;
    bool cancelled_ = false;
};

} // namespace brisa::luminaires

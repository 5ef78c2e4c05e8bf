#pragma once

#include "core/dali/DaliReply.h"
#include "core/procedure/Exchange.h"

#include <QString>

#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <utility>

namespace brisa::procedure {

// How far a procedure has come: `done` of `total` units (total 0 when unknown) and a short text.
struct Progress {
    int done = 0;
    int total = 0;
    QString text;
    int percent() const { return total > 0 ? done * 100 / total : 0; }
    friend bool operator==(const Progress&, const Progress&) = default;
};

namespace detail {

// What the coroutines of one procedure share: the exchange asked for, the reply handed back, the
// coroutine to resume next (the innermost of nested procedures) and the progress.
struct State {
    std::optional<Exchange> pending;
    DaliReply reply;
    std::coroutine_handle<> leaf;
    Progress progress;
    bool progressChanged = false;
};

} // namespace detail

// A multi-step DALI job written as a C++20 coroutine that does no I/O itself: it states each
// exchange with `co_await ask(...)` and receives the DaliReply, so the same code runs under the
// blocking driver (brisa-cli, tests) and the asynchronous one (windows). A procedure may await
// another procedure; the inner one's exchanges go to the same driver.
//
//     Procedure readLevel(int a, std::optional<int>& out) {
//         const DaliReply r = co_await ask(Exchange::query(a, cmd::QueryActualLevel));
//         if (r.answered()) out = r.value();
//     }
//
// GCC 12 miscompiles a co_await inside an if or while condition (the coroutine never starts):
// bind the reply to a variable first, then test it. It also refuses a braced list as the argument
// of an awaited call ("array used as initializer"): build the vector first.
//
// The objects a procedure fills (and the references it takes) must outlive it. A procedure that
// gets a failed reply decides itself: repeat its unit, mark the value unknown, or end.
class [[nodiscard]] Procedure {
public:
    struct promise_type;
    using Handle = std::coroutine_handle<promise_type>;

    struct promise_type {
        detail::State* state = nullptr;
        std::coroutine_handle<> continuation;
        std::exception_ptr error;

        Procedure get_return_object() { return Procedure(Handle::from_promise(*this)); }
        std::suspend_always initial_suspend() noexcept { return {}; }
        struct FinalAwaiter {
            bool await_ready() noexcept { return false; }
            std::coroutine_handle<> await_suspend(Handle h) noexcept
            {
                promise_type& p = h.promise();
                p.state->leaf = p.continuation;
                return p.continuation ? p.continuation : std::noop_coroutine();
            }
            void await_resume() noexcept {}
        };
        FinalAwaiter final_suspend() noexcept { return {}; }
        void return_void() {}
        void unhandled_exception() { error = std::current_exception(); }
    };

    Procedure() = default;
    Procedure(Procedure&& other) noexcept
        : handle_(std::exchange(other.handle_, {})), state_(std::move(other.state_))
    {
    }
    Procedure& operator=(Procedure&& other) noexcept
    {
        if (this != &other) {
            destroy();
            handle_ = std::exchange(other.handle_, {});
            state_ = std::move(other.state_);
        }
        return *this;
    }
    Procedure(const Procedure&) = delete;
    Procedure& operator=(const Procedure&) = delete;
    ~Procedure() { destroy(); }

    bool valid() const { return static_cast<bool>(handle_); }

    // Driver side. start() runs the procedure up to its first exchange; resume() hands the reply
    // of the pending exchange in and runs up to the next one. Both return true while an exchange
    // is pending, false once the procedure has ended (an exception it threw is rethrown here).
    bool start()
    {
        if (!handle_ || state_)
            return false;
        state_ = std::make_unique<detail::State>();
        handle_.promise().state = state_.get();
        state_->leaf = handle_;
        return run();
    }
    bool resume(const DaliReply& reply)
    {
        if (!state_ || !state_->pending)
            return false;
        state_->reply = reply;
        state_->pending.reset();
        return run();
    }
    bool done() const { return !handle_ || handle_.done(); }
    // The exchange the procedure waits for; only while one is pending.
    const Exchange& pending() const { return *state_->pending; }
    bool hasPending() const { return state_ && state_->pending.has_value(); }

    const Progress& progress() const
    {
        static const Progress none;
        return state_ ? state_->progress : none;
    }
    // True once after the procedure reported a new progress.
    bool takeProgressChange()
    {
        return state_ && std::exchange(state_->progressChanged, false);
    }

    // Procedure side: `co_await child` runs a nested procedure to its end.
    struct ChildAwaiter {
        Procedure& child;
        bool await_ready() const noexcept { return !child.handle_; }
        template <typename P>
        std::coroutine_handle<> await_suspend(std::coroutine_handle<P> parent) noexcept
        {
            promise_type& c = child.handle_.promise();
            c.state = parent.promise().state;
            c.continuation = parent;
            c.state->leaf = child.handle_;
            return child.handle_;
        }
        void await_resume() const
        {
            if (child.handle_ && child.handle_.promise().error)
                std::rethrow_exception(child.handle_.promise().error);
        }
    };
    ChildAwaiter operator co_await() & { return ChildAwaiter{*this}; }
    // A temporary child lives in the awaiter until the parent resumes.
    struct OwningChildAwaiter;
    OwningChildAwaiter operator co_await() &&;

private:
    explicit Procedure(Handle h) : handle_(h) {}
    bool run()
    {
        std::coroutine_handle<> next = state_->leaf;
        if (next)
            next.resume();
        if (handle_.done()) {
            if (handle_.promise().error)
                std::rethrow_exception(handle_.promise().error);
            return false;
        }
        return state_->pending.has_value();
    }
    void destroy()
    {
        if (handle_)
            handle_.destroy();
        handle_ = {};
    }

    Handle handle_;
    std::unique_ptr<detail::State> state_;
};

struct Procedure::OwningChildAwaiter {
    Procedure child;
    bool await_ready() const noexcept { return !child.handle_; }
    template <typename P>
    std::coroutine_handle<> await_suspend(std::coroutine_handle<P> parent) noexcept
    {
        return ChildAwaiter{child}.await_suspend(parent);
    }
    void await_resume() { ChildAwaiter{child}.await_resume(); }
};

inline Procedure::OwningChildAwaiter Procedure::operator co_await() &&
{
    return OwningChildAwaiter{std::move(*this)};
}

// `co_await ask(exchange)`: suspends until the driver has performed the exchange; gives its reply.
struct ask {
    explicit ask(Exchange e) : exchange(std::move(e)) {}
    Exchange exchange;
    detail::State* state = nullptr;
    bool await_ready() const noexcept { return false; }
    void await_suspend(Procedure::Handle h) noexcept
    {
        state = h.promise().state;
        state->pending = std::move(exchange);
        state->leaf = h;
    }
    DaliReply await_resume() const noexcept { return state->reply; }
};

// `co_await pauseFor(d)`: a pause of the protocol; true when it ran out, false when cancelled.
struct pauseFor {
    explicit pauseFor(Milliseconds d) : inner(Exchange::pause(d)) {}
    ask inner;
    bool await_ready() const noexcept { return false; }
    void await_suspend(Procedure::Handle h) noexcept { inner.await_suspend(h); }
    bool await_resume() const noexcept { return inner.await_resume().kind() != DaliReply::Kind::Cancelled; }
};

// `co_await report(progress)`: publishes the progress and goes on at once.
struct report {
    explicit report(Progress p) : progress(std::move(p)) {}
    Progress progress;
    bool await_ready() const noexcept { return false; }
    bool await_suspend(Procedure::Handle h) noexcept
    {
        detail::State* s = h.promise().state;
        s->progress = std::move(progress);
        s->progressChanged = true;
        return false;
    }
    void await_resume() const noexcept {}
};

} // namespace brisa::procedure

#pragma once

#include "core/Error.h"
#include "core/Task.h"

#include <coroutine>
#include <memory>
#include <optional>
#include <utility>

namespace lattiscope {

// When the waiting coroutine goes on: at once, inside the call that completes it, or on the
// loop's next turn, when the one completing it may be inside a signal or tearing down.
enum class Resume { Now, OnNextTurn };

void resumeOnNextTurn(std::coroutine_handle<> waiter);

// A result that arrives later through a callback (a host subscription's first message, a
// socket's answer), awaited by one coroutine: completed once with a value or a failure.
template <typename T> class Completion {
public:
    void complete(T value, Resume when = Resume::Now) {
        if (done_) return;
        value_ = std::move(value);
        finish(when);
    }
    void fail(QString message, Resume when = Resume::Now) {
        if (done_) return;
        failure_ = std::move(message);
        finish(when);
    }
    bool done() const { return done_; }

    // The value, or Error with the failure's message. The completion is kept alive by the
    // waiting frame, so callbacks may hold it weakly.
    static Task<T> wait(std::shared_ptr<Completion> completion) {
        // The awaiter only points at the completion (this frame owns it): GCC 12 destroys
        // owning members of co_await temporaries twice.
        struct Awaiter {
            Completion* completion;
            bool await_ready() const noexcept { return completion->done_; }
            void await_suspend(std::coroutine_handle<> h) const { completion->waiter_ = h; }
            void await_resume() const noexcept {}
        };
        co_await Awaiter{completion.get()};
        if (completion->failure_) throw Error(*completion->failure_);
        co_return std::move(*completion->value_);
    }

private:
    void finish(Resume when) {
        done_ = true;
        auto waiter = std::exchange(waiter_, nullptr);
        if (!waiter) return;
        if (when == Resume::Now)
            waiter.resume();
        else
            resumeOnNextTurn(waiter);
    }

    bool done_ = false;
    std::optional<T> value_;
    std::optional<QString> failure_;
    std::coroutine_handle<> waiter_;
};

} // namespace lattiscope

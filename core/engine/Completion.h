#pragma once

#include "core/engine/Task.h"
#include "core/values/Error.h"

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
//
// Only those who can complete it hold it; the waiting frame does not. When they all let go
// without completing it, nothing can any more, and the waiting branch ends: destroyed when
// nobody owns it, otherwise left to its owner. So a branch never waits forever on a request
// whose answerer went away.
template <typename T> class Completion {
public:
    Completion() = default;
    Completion(const Completion&) = delete;
    Completion& operator=(const Completion&) = delete;
    ~Completion() {
        if (Waiting* waiting = unlink()) detail::abandonBranch(*waiting->frame);
    }

    void complete(T value, Resume when = Resume::Now) {
        if (done_) return;
        outcome_.value = std::move(value);
        finish(when);
    }
    void fail(QString message, Resume when = Resume::Now) {
        if (done_) return;
        outcome_.failure = std::move(message);
        finish(when);
    }
    bool done() const { return done_; }

    // The value, or Error with the failure's message. Takes the caller's hold on the
    // completion, so keep no other copy in the waiting frame; a completion nobody else holds
    // can never complete and fails at once. In a run cancelled meanwhile it raises
    // RunCancelled as it ends, whatever came.
    static Task<T> wait(std::shared_ptr<Completion> completion) {
        Waiting waiting;
        if (completion->done_) {
            waiting.outcome = std::move(completion->outcome_);
        } else {
            if (completion.use_count() == 1)
                throw Error("Nothing is left that could answer this request");
            waiting.completion = completion.get();
            completion.reset();
            co_await Awaiter{&waiting};
            detail::throwIfRunCancelled(*waiting.frame);
        }
        if (waiting.outcome.failure) throw Error(*waiting.outcome.failure);
        co_return std::move(*waiting.outcome.value);
    }

private:
    struct Outcome {
        std::optional<T> value;
        std::optional<QString> failure;
    };
    // Lives in the waiting frame, linked to the completion while it waits; the outcome is put
    // here before the frame resumes, as the completion may be gone by the time it reads it.
    // A frame its owner destroys while it waits unlinks itself.
    struct Waiting {
        Completion* completion = nullptr;
        detail::FrameLink* frame = nullptr;
        std::coroutine_handle<> resume;
        Outcome outcome;
        Waiting() = default;
        Waiting(const Waiting&) = delete;
        Waiting& operator=(const Waiting&) = delete;
        ~Waiting() {
            if (completion) completion->waiting_ = nullptr;
        }
    };
    // Holds only a pointer: GCC 12 destroys owning members of co_await temporaries twice.
    struct Awaiter {
        Waiting* waiting;
        bool await_ready() const noexcept { return false; }
        template <typename P> void await_suspend(std::coroutine_handle<P> frame) const {
            waiting->frame = &frame.promise();
            waiting->resume = frame;
            waiting->completion->waiting_ = waiting;
        }
        void await_resume() const noexcept {}
    };

    Waiting* unlink() {
        Waiting* waiting = std::exchange(waiting_, nullptr);
        if (waiting) waiting->completion = nullptr;
        return waiting;
    }
    void finish(Resume when) {
        done_ = true;
        Waiting* waiting = unlink();
        if (!waiting) return;
        waiting->outcome = std::move(outcome_);
        if (when == Resume::Now)
            waiting->resume.resume();
        else
            resumeOnNextTurn(waiting->resume);
    }

    bool done_ = false;
    Outcome outcome_;
    Waiting* waiting_ = nullptr;
};

} // namespace lattiscope

#pragma once

#include "core/engine/Completion.h"

#include <memory>
#include <optional>
#include <vector>

namespace lattiscope {

// A result several coroutines wait for at once (one token refresh, one account load): each
// waiter is resumed with the value or the failure when it settles, and later waiters get it
// at once.
template <typename T> class SharedOutcome {
public:
    void settle(T value) {
        if (done()) return;
        value_ = std::move(value);
        for (auto& waiter : std::exchange(waiters_, {}))
            waiter->complete(*value_);
    }
    void fail(QString message) {
        if (done()) return;
        failure_ = std::move(message);
        for (auto& waiter : std::exchange(waiters_, {}))
            waiter->fail(*failure_);
    }
    bool done() const { return value_ || failure_; }

    // Takes the caller's hold on the outcome, as Completion::wait does: those who settle it
    // keep it, and when they all let go unsettled, the waiter ends with them.
    static Task<T> wait(std::shared_ptr<SharedOutcome> outcome) {
        if (outcome->failure_) throw Error(*outcome->failure_);
        if (outcome->value_) co_return *outcome->value_;
        auto waiter = std::make_shared<Completion<T>>();
        outcome->waiters_.push_back(waiter);
        outcome.reset();
        co_return co_await Completion<T>::wait(std::move(waiter));
    }

private:
    std::optional<T> value_;
    std::optional<QString> failure_;
    std::vector<std::shared_ptr<Completion<T>>> waiters_;
};

} // namespace lattiscope

#pragma once

#include "core/engine/Subscription.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>

namespace lattiscope {

// A list of listeners. connect returns the subscription that removes the listener when it
// goes; it stays safe to end after the signal is gone, and listeners may disconnect while
// called.
template <typename... Args> class Signal {
public:
    using Listener = std::function<void(Args...)>;

    Subscription connect(Listener listener) {
        uint64_t id = next_++;
        (*listeners_)[id] = std::move(listener);
        return Subscription([weak = std::weak_ptr<Listeners>(listeners_), id] {
            if (auto l = weak.lock()) l->erase(id);
        });
    }

    void emit(Args... args) const {
        auto snapshot = *listeners_;
        for (auto& [id, listener] : snapshot)
            if (listeners_->count(id)) listener(args...);
    }

    bool empty() const { return listeners_->empty(); }

private:
    using Listeners = std::map<uint64_t, Listener>;
    std::shared_ptr<Listeners> listeners_ = std::make_shared<Listeners>();
    uint64_t next_ = 0;
};

} // namespace lattiscope

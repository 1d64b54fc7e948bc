#pragma once

#include <functional>
#include <utility>

namespace lattiscope {

// Something being listened to (a signal, a host event, a subscription, a timer): listening
// ends when this goes, so a listener never outlives its owner.
class [[nodiscard]] Subscription {
public:
    Subscription() = default;
    explicit Subscription(std::function<void()> stop) : stop_(std::move(stop)) {}
    ~Subscription() { reset(); }
    Subscription(Subscription&& other) noexcept : stop_(std::exchange(other.stop_, {})) {}
    Subscription& operator=(Subscription&& other) noexcept {
        if (this != &other) {
            reset();
            stop_ = std::exchange(other.stop_, {});
        }
        return *this;
    }
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;

    // Ends the listening now.
    void reset() {
        if (auto stop = std::exchange(stop_, {})) stop();
    }
    explicit operator bool() const { return bool(stop_); }

private:
    std::function<void()> stop_;
};

} // namespace lattiscope

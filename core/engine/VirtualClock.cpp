/*
 * Provides a clock that moves only when advanceTo is called. Pending waits sit in a multimap keyed
 * by end time, so waits ending at the same time run in the order they were added. sharing wraps a
 * shared clock so several owners can use one clock.
 */
#include "core/engine/VirtualClock.h"

#include <algorithm>

namespace lattiscope {

void VirtualClock::after(int64_t ms, std::function<void()> fn) {
    // A negative delay counts as zero, so the wait ends now rather than in the past.
    due_.emplace(now_ + std::max<int64_t>(ms, 0), std::move(fn));
}

std::optional<int64_t> VirtualClock::nextDue() const {
    if (due_.empty()) return std::nullopt;
    return due_.begin()->first;
}

void VirtualClock::advanceTo(int64_t ms) {
    while (!due_.empty() && due_.begin()->first <= ms) {
        auto first = due_.begin();
        // Set before each wait runs, so a wait it starts counts from its own end: one due at 100
        // that waits 50 more ends at 150.
        now_ = std::max(now_, first->first);
        std::function<void()> fn = std::move(first->second);
        due_.erase(first);
        fn();
    }
    now_ = std::max(now_, ms);
}

namespace {

class SharedClock : public LaneClock {
public:
    explicit SharedClock(std::shared_ptr<LaneClock> clock) : clock_(std::move(clock)) {}
    int64_t nowMs() const override { return clock_->nowMs(); }
    void after(int64_t ms, std::function<void()> fn) override { clock_->after(ms, std::move(fn)); }

private:
    std::shared_ptr<LaneClock> clock_;
};

} // namespace

std::unique_ptr<LaneClock> sharing(std::shared_ptr<LaneClock> clock) {
    return std::make_unique<SharedClock>(std::move(clock));
}

} // namespace lattiscope

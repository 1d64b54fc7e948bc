#pragma once

#include "core/runs/RunLanes.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace lattiscope {

// Time that moves only when told to: a rehearsed scenario's, where an hour of waits passes in
// moments. The lanes and the runs' waits can share one.
class VirtualClock : public LaneClock {
public:
    int64_t nowMs() const override { return now_; }
    void after(int64_t ms, std::function<void()> fn) override;
    // When the earliest wait ends, if one is waiting.
    std::optional<int64_t> nextDue() const;
    // Moves to the time (never back) and runs the waits that end by then, earliest first; a
    // wait one of them starts runs too when it ends by then.
    void advanceTo(int64_t ms);

private:
    int64_t now_ = 0;
    std::multimap<int64_t, std::function<void()>> due_;
};

// A lane clock that hands everything to a shared one.
std::unique_ptr<LaneClock> sharing(std::shared_ptr<LaneClock> clock);

} // namespace lattiscope

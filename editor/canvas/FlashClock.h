#pragma once

#include <QTimer>
#include <chrono>
#include <functional>
#include <unordered_map>

namespace lattiscope::editor {

// The header flashes of one canvas on one timer: a node that runs flashes until a fixed
// time after its last run. A graph running thousands of nodes keeps one timer, not one per
// node.
class FlashClock {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds kFlash{200};
    // While anything flashes, the clock looks for flashes that are over about once a frame.
    static constexpr std::chrono::milliseconds kTick{20};

    // `ended` is told of each node whose flash is over.
    explicit FlashClock(std::function<void(int64_t nodeId)> ended);

    // Starts the node's flash, or makes a flash in progress last from now.
    void flash(int64_t nodeId);
    bool flashing(int64_t nodeId) const { return until_.count(nodeId) != 0; }
    void forget(int64_t nodeId) { until_.erase(nodeId); }

private:
    void endDue();

    std::function<void(int64_t)> ended_;
    std::unordered_map<int64_t, Clock::time_point> until_;
    QTimer timer_;
};

} // namespace lattiscope::editor

/*
 * Keeps one end time per flashing node in a map; each tick removes the entries whose time has
 * passed, stops the timer once none remain, and reports the removed nodes.
 */
#include "editor/canvas/FlashClock.h"

#include <vector>

namespace lattiscope::editor {

FlashClock::FlashClock(std::function<void(int64_t)> ended) : ended_(std::move(ended)) {
    timer_.setInterval(kTick);
    QObject::connect(&timer_, &QTimer::timeout, [this] { endDue(); });
}

void FlashClock::flash(int64_t nodeId) {
    until_[nodeId] = Clock::now() + kFlash;
    if (!timer_.isActive()) timer_.start();
}

void FlashClock::endDue() {
    auto now = Clock::now();
    std::vector<int64_t> over;
    for (auto it = until_.begin(); it != until_.end();) {
        if (it->second > now) {
            ++it;
            continue;
        }
        over.push_back(it->first);
        it = until_.erase(it);
    }
    if (until_.empty()) timer_.stop();
    // Reported only after the loop, so a callback that flashes or forgets a node cannot disturb
    // the map while entries are erased.
    for (int64_t id : over)
        ended_(id);
}

} // namespace lattiscope::editor

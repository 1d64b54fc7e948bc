/*
 * Admits input events while fewer than the bound are waiting, counts each one dropped, and logs
 * once when dropping starts and once, with the count, when an event gets through again.
 */
#include "host/InputBacklog.h"

#include "host/HostLog.h"

namespace lattiscope::host {

std::shared_ptr<InputBacklog> InputBacklog::create(std::string what, size_t bound) {
    return std::shared_ptr<InputBacklog>(new InputBacklog(std::move(what), bound));
}

std::optional<Taken> InputBacklog::admit() {
    // fetch_add reserves a slot before checking: with bound 4 and four waiting, the fifth call
    // sees 4, gives the slot back and is dropped.
    if (waiting_.fetch_add(1) >= bound_) {
        waiting_.fetch_sub(1);
        ++droppedTotal_;
        if (droppedSinceLog_.fetch_add(1) == 0)
            logHostProblem("Dropping " + what_ + ": " + std::to_string(bound_) +
                           " wait for the interface");
        return std::nullopt;
    }
    // The first event let through after a burst of drops counts them.
    if (uint64_t dropped = droppedSinceLog_.exchange(0))
        logHostProblem("Dropped " + std::to_string(dropped) + " " + what_ +
                       " while the interface was behind");
    return Taken([self = shared_from_this()] { self->waiting_.fetch_sub(1); });
}

} // namespace lattiscope::host

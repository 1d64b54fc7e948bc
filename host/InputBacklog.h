#pragma once

#include "host/HostServer.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace lattiscope::host {

// The events of an input device (MIDI messages, keys) on their way to the interface and not
// yet handled there. A device, or a program feeding a virtual one, may send faster than graphs
// run: past the bound new events are dropped instead of queueing without end, and the log
// says so when dropping starts and how many went once the interface caught up.
class InputBacklog : public std::enable_shared_from_this<InputBacklog> {
public:
    // `what` names the events in the log ("MIDI messages").
    static std::shared_ptr<InputBacklog> create(std::string what, size_t bound);

    // What to call once the event was handled, or nothing when it is dropped (and counted).
    std::optional<Taken> admit();

    uint64_t dropped() const { return droppedTotal_; }

private:
    InputBacklog(std::string what, size_t bound) : what_(std::move(what)), bound_(bound) {}

    const std::string what_;
    const size_t bound_;
    std::atomic<size_t> waiting_{0};
    std::atomic<uint64_t> droppedSinceLog_{0};
    std::atomic<uint64_t> droppedTotal_{0};
};

} // namespace lattiscope::host

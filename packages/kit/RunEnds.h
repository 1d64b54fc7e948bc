#pragma once

#include "core/engine/Signal.h"

#include <QString>
#include <functional>

namespace lattiscope {

struct RunRecord;

// The runs that end, as packages see them: no more of the core than a listener on each
// run's end and a way to name the node a failed run stopped at.
struct RunEnds {
    // Every run's end (finished, failed or cancelled); none where nothing runs.
    Signal<const RunRecord&>* ended = nullptr;
    // The name the failed node has in the project loaded now; empty when it is gone.
    std::function<QString(const RunRecord&)> failedNodeName;

    Subscription connect(std::function<void(const RunRecord&)> listener) const {
        return ended ? ended->connect(std::move(listener)) : Subscription();
    }
};

} // namespace lattiscope

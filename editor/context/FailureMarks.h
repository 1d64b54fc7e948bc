#pragma once

#include "core/engine/Signal.h"
#include "core/engine/Subscription.h"

#include <QString>
#include <cstdint>
#include <unordered_map>
#include <vector>

namespace lattiscope {
class RunHistory;
struct RunRecord;
} // namespace lattiscope

namespace lattiscope::editor {

// The nodes that failed in the latest run through them, per graph, so the canvas can keep
// them marked while the user looks elsewhere. A mark goes when a later run reaches its node
// (failing there marks it anew), when the user looks at its run or dismisses it, or when
// the runs are cleared.
class FailureMarks {
public:
    struct Mark {
        int64_t node = 0;
        QString error;
        uint64_t run = 0;
    };
    // A graph keeps this many marks; an older one goes for a newer.
    static constexpr size_t kMaxPerGraph = 100;

    explicit FailureMarks(RunHistory& runs);

    const std::vector<Mark>& of(int64_t graph) const;
    void dismiss(int64_t graph, int64_t node);
    // The user looked at the run: the mark it left has done its work.
    void seen(const RunRecord& run);
    // A graph's marks changed.
    Signal<int64_t>& changed() { return changed_; }

private:
    void ended(const RunRecord& run);

    std::unordered_map<int64_t, std::vector<Mark>> marks_;
    Signal<int64_t> changed_;
    std::vector<Subscription> subscriptions_;
};

} // namespace lattiscope::editor

#pragma once

#include "core/RunRecord.h"
#include "core/Signal.h"

#include <deque>
#include <memory>

namespace lattiscope {

class Node;

// The runs of event nodes, newest last, kept in memory within a bound on their number and
// size; the oldest finished runs go first.
class RunHistory {
public:
    static constexpr size_t kMaxRuns = 500;
    static constexpr size_t kMaxBytes = 4 * 1024 * 1024;

    bool recording() const { return recording_; }
    void setRecording(bool on) { recording_ = on; }

    // A new record for a run of the event node, or nullptr when not recording.
    std::shared_ptr<RunRecord> begin(const Node& root);
    // The run is over: its time and status are set and it is announced.
    void finish(RunRecord& record, RunStatus status);

    const std::deque<std::shared_ptr<RunRecord>>& runs() const { return runs_; }
    std::shared_ptr<RunRecord> run(uint64_t id) const;
    void clear();

    // A run began; a run ended (finished, failed or cancelled); the list was cleared.
    Signal<const RunRecord&>& started() { return started_; }
    Signal<const RunRecord&>& ended() { return ended_; }
    Signal<>& cleared() { return cleared_; }

private:
    void keepWithinBounds();

    bool recording_ = true;
    uint64_t nextId_ = 1;
    size_t finishedBytes_ = 0;
    std::deque<std::shared_ptr<RunRecord>> runs_;
    Signal<const RunRecord&> started_, ended_;
    Signal<> cleared_;
};

} // namespace lattiscope

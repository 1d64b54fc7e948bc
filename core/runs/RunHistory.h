#pragma once

#include "core/engine/Signal.h"
#include "core/runs/RunRecord.h"

#include <deque>
#include <memory>
#include <vector>

namespace lattiscope {

class Node;

// The runs of event nodes, newest last, kept in memory within a bound on their number and
// size; the oldest finished runs go first.
class RunHistory {
public:
    static constexpr size_t kMaxRuns = 500;
    static constexpr size_t kMaxBytes = 4 * 1024 * 1024;
    static constexpr size_t kSpareRecords = 4;

    bool recording() const { return recording_; }
    void setRecording(bool on) { recording_ = on; }

    // A new record for a run of the event node, or nullptr when not recording.
    std::shared_ptr<RunRecord> begin(const Node& root);
    // The run is over: its time and status are set and it is announced.
    void finish(RunRecord& record, RunStatus status);

    const std::deque<std::shared_ptr<RunRecord>>& runs() const { return runs_; }
    std::shared_ptr<RunRecord> run(uint64_t id) const;
    // The user clears the list (runs still going stay), or another project is loaded (runs
    // still going are forgotten too, and not announced as they end).
    enum class Clear { Finished, Everything };
    void clear(Clear what = Clear::Finished);
    // A run still going holds more than when it was last counted: older finished runs go to
    // keep the bound, and a run that alone passes it keeps only its latest steps.
    void grew(RunRecord& record);
    // How much a going run may grow before it is counted again.
    static constexpr size_t kCountEvery = 64 * 1024;

    // A run began; a run ended (finished, failed or cancelled); the list was cleared.
    Signal<const RunRecord&>& started() { return started_; }
    Signal<const RunRecord&>& ended() { return ended_; }
    Signal<>& cleared() { return cleared_; }

private:
    void keepWithinBounds();
    std::shared_ptr<RunRecord> freshRecord();

    bool recording_ = true;
    uint64_t nextId_ = 1;
    size_t finishedBytes_ = 0;
    size_t runningBytes_ = 0;     // as last counted
    uint64_t forgottenBelow_ = 0; // runs of ids below it were forgotten while going
    std::deque<std::shared_ptr<RunRecord>> runs_;
    // Dropped records nobody else holds, emptied with their lists' room kept: a busy stream
    // records runs without allocating for each one.
    std::vector<std::shared_ptr<RunRecord>> spare_;
    Signal<const RunRecord&> started_, ended_;
    Signal<> cleared_;
};

} // namespace lattiscope

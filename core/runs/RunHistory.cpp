/*
 * Records runs of event nodes in a deque, newest last, with two byte tallies: finishedBytes_ from
 * each finished record's bytes, and runningBytes_ from the last counted size of runs still going,
 * refreshed by grew. keepWithinBounds drops the oldest finished runs while the count or the summed
 * bytes pass their bound, and keeps up to kSpareRecords dropped records nobody else holds for
 * later begins to reuse. Ids below forgottenBelow_ belong to runs a full clear forgot.
 */
#include "core/runs/RunHistory.h"

#include "core/graph/Graph.h"
#include "core/graph/Node.h"

namespace lattiscope {

std::shared_ptr<RunRecord> RunHistory::begin(const Node& root) {
    if (!recording_) return nullptr;
    auto record = freshRecord();
    record->id = nextId_++;
    record->graph = root.graph().id();
    record->graphName = root.graph().name();
    record->event = root.id();
    record->eventName = root.schema().name;
    record->eventTitle = root.state().name;
    record->start = std::chrono::system_clock::now();
    record->startedAt = std::chrono::steady_clock::now();
    runs_.push_back(record);
    // One more run may pass kMaxRuns, dropping the oldest finished one.
    keepWithinBounds();
    started_.emit(*record);
    return record;
}

std::shared_ptr<RunRecord> RunHistory::freshRecord() {
    if (spare_.empty()) return std::make_shared<RunRecord>();
    auto record = std::move(spare_.back());
    spare_.pop_back();
    return record;
}

void RunHistory::finish(RunRecord& record, RunStatus status) {
    record.ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                    std::chrono::steady_clock::now() - record.startedAt)
                    .count();
    // Finished becomes Failed when the record holds a failure; any other status is kept as given.
    record.status = record.failed() && status == RunStatus::Finished ? RunStatus::Failed : status;
    record.dropEventDataRoom();
    if (record.id < forgottenBelow_) return; // of a project no longer loaded
    // The run leaves the running tally: its last counted size comes out, never below zero, and
    // counted is zeroed so it cannot come out twice.
    runningBytes_ -= std::min(runningBytes_, std::exchange(record.counted, 0));
    // A run past kMaxBytes on its own keeps only its latest steps, down to about half the bound,
    // so it cannot push every other run out.
    if (record.approximateBytes() > kMaxBytes) record.dropEarliestSteps(kMaxBytes / 2);
    record.bytes = record.approximateBytes();
    finishedBytes_ += record.bytes;
    keepWithinBounds();
    ended_.emit(record);
}

std::shared_ptr<RunRecord> RunHistory::run(uint64_t id) const {
    for (auto it = runs_.rbegin(); it != runs_.rend(); ++it)
        if ((*it)->id == id) return *it;
    return nullptr;
}

void RunHistory::clear(Clear what) {
    if (what == Clear::Everything) {
        runs_.clear();
        runningBytes_ = 0;
        // Runs still going with lower ids are ignored by finish and grew from now on.
        forgottenBelow_ = nextId_;
    } else {
        // Runs still going stay: they end later and are announced then.
        std::erase_if(runs_, [](const auto& run) { return run->status != RunStatus::Running; });
    }
    // Both branches leave only running runs, so no finished bytes remain.
    finishedBytes_ = 0;
    cleared_.emit();
}

void RunHistory::grew(RunRecord& record) {
    if (record.id < forgottenBelow_ || record.status != RunStatus::Running) return;
    if (record.approximateBytes() > kMaxBytes) record.dropEarliestSteps(kMaxBytes / 2);
    const size_t now = record.approximateBytes();
    // The old counted size is swapped for the new; the min keeps the unsigned tally from wrapping
    // below zero.
    runningBytes_ = runningBytes_ - std::min(runningBytes_, record.counted) + now;
    record.counted = now;
    keepWithinBounds();
}

void RunHistory::keepWithinBounds() {
    while (!runs_.empty() &&
           (runs_.size() > kMaxRuns || finishedBytes_ + runningBytes_ > kMaxBytes)) {
        auto oldest = std::find_if(runs_.begin(), runs_.end(), [](const auto& run) {
            return run->status != RunStatus::Running;
        });
        if (oldest == runs_.end()) return; // only runs still going: they are not dropped
        finishedBytes_ -= std::min(finishedBytes_, (*oldest)->bytes);
        // Only a record no caller still holds is emptied and reused; any other is just let go.
        if (oldest->use_count() == 1 && spare_.size() < kSpareRecords) {
            (*oldest)->reset();
            spare_.push_back(std::move(*oldest));
        }
        runs_.erase(oldest);
    }
}

} // namespace lattiscope

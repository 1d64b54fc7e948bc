/*
 * Keeps, for each graph, a list of failure marks taken from the run history and emits `changed_`
 * with the graph's id whenever a graph's list changes. Each ended run drops the marks on nodes it
 * reached again and adds one for its failed node, capped at `kMaxPerGraph` by dropping the oldest.
 * Clearing the history drops every mark. `seen` and `dismiss` remove marks the user has looked at.
 */
#include "editor/context/FailureMarks.h"

#include "core/runs/RunHistory.h"

#include <unordered_set>

namespace lattiscope::editor {

FailureMarks::FailureMarks(RunHistory& runs) {
    subscriptions_.push_back(runs.ended().connect([this](const RunRecord& run) { ended(run); }));
    subscriptions_.push_back(runs.cleared().connect([this] {
        // The map is emptied before the signals, so listeners calling `of` already see no marks.
        auto graphs = std::exchange(marks_, {});
        for (const auto& [graph, marks] : graphs)
            changed_.emit(graph);
    }));
}

const std::vector<FailureMarks::Mark>& FailureMarks::of(int64_t graph) const {
    // A static empty list lets `of` return a reference for graphs with no marks.
    static const std::vector<Mark> none;
    auto it = marks_.find(graph);
    return it == marks_.end() ? none : it->second;
}

void FailureMarks::dismiss(int64_t graph, int64_t node) {
    auto it = marks_.find(graph);
    if (it == marks_.end()) return;
    if (std::erase_if(it->second, [node](const Mark& mark) { return mark.node == node; }) == 0)
        return;
    if (it->second.empty()) marks_.erase(it);
    changed_.emit(graph);
}

void FailureMarks::seen(const RunRecord& run) {
    for (const Mark& mark : of(run.graph))
        if (mark.run == run.id) return dismiss(run.graph, mark.node);
}

void FailureMarks::ended(const RunRecord& run) {
    bool failed = run.status == RunStatus::Failed && run.failedNode;
    auto it = marks_.find(run.graph);
    // This keeps `operator[]` below from creating an empty entry for a graph that has neither
    // marks nor a failure.
    if (it == marks_.end() && !failed) return;
    std::vector<Mark>& marks = marks_[run.graph];
    // The run reached these nodes again: what they said before is old news. One pass over
    // the steps, which a long run has many of.
    std::unordered_set<int64_t> marked, reached;
    for (const Mark& mark : marks)
        marked.insert(mark.node);
    for (const RunStep& step : run.steps)
        if (marked.count(step.node)) reached.insert(step.node);
    bool cleared = std::erase_if(marks, [&](const Mark& mark) {
                       return mark.node == run.failedNode || reached.count(mark.node);
                   }) > 0;
    if (failed) {
        // After the erase above, the failed node has no old mark; when the list is full, the
        // oldest mark at the front is dropped.
        if (marks.size() == kMaxPerGraph) marks.erase(marks.begin());
        marks.push_back({*run.failedNode, run.error, run.id});
    }
    // This removes an entry that `operator[]` created, or that the erase emptied.
    if (marks.empty()) marks_.erase(run.graph);
    if (cleared || failed) changed_.emit(run.graph);
}

} // namespace lattiscope::editor

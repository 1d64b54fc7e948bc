#pragma once

#include "core/values/Value.h"

#include <QHash>
#include <QString>
#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

namespace lattiscope {

class Graph;
class Node;
class NodeSchema;

enum class RunStatus { Running, Finished, Failed, Cancelled };

// A run records plain numbers and pointers as it goes, so recording costs a run little:
// nodes by id, their outputs by place among the node's pins as they were (`pins`, the node's
// pin set then), read back as pin ids while the node still has those pins.

// A value one of the step's outputs held, by the output's place among the node's outputs.
struct RunOutput {
    uint32_t index = 0;
    Value value;
};

// How a run keeps an output's value: numbers and truth values in place, so keeping and
// dropping them touches no other memory; other values in the run's list of held values.
struct KeptOutput {
    uint32_t index = 0;
    ValueKind kind = ValueKind::Absent;
    union {
        int64_t integer = 0;
        double real;
        bool truth;
        uint32_t held; // place in the held values
    };
};

// One node's run within a run. Its outputs, as they stood when it went on (or ended), lie
// together in the run's list of outputs.
struct RunStep {
    static constexpr uint32_t kNotKept = UINT32_MAX;
    int64_t node = 0;
    const NodeSchema* schema = nullptr; // schemas live as long as the program's packages
    const void* pins = nullptr;
    uint32_t firstOutput = kNotKept, outputCount = 0;
    bool outputsKept() const { return firstOutput != kNotKept; }
    const QString& name() const;
};

struct RunRecord;

// A step's outputs, each read back as a RunOutput.
class RunOutputs {
public:
    class iterator {
    public:
        iterator(const RunRecord& run, size_t at) : run_(&run), at_(at) {}
        RunOutput operator*() const;
        iterator& operator++() {
            ++at_;
            return *this;
        }
        bool operator==(const iterator&) const = default;

    private:
        const RunRecord* run_;
        size_t at_;
    };
    RunOutputs(const RunRecord& run, size_t first, size_t count)
        : run_(run), first_(first), count_(count) {}
    iterator begin() const { return {run_, first_}; }
    iterator end() const { return {run_, first_ + count_}; }
    size_t size() const { return count_; }

private:
    const RunRecord& run_;
    size_t first_, count_;
};

// An exec connection a run followed: the node it left and the output it left by.
struct TakenExec {
    int64_t node = 0;
    uint32_t output = 0; // its place among the node's outputs
    const void* pins = nullptr;
    auto operator<=>(const TakenExec&) const = default;
};

// The id of the node's output at that place, while the node still has the pins it ran with.
std::optional<QString> outputIdIn(const Graph& graph, int64_t node, const void* pins,
                                  uint32_t index);

// What one run of an event node did. Values are held as the run left them and shown in
// their JSON form, cut at a size (see shownValue).
struct RunRecord {
    uint64_t id = 0;
    int64_t graph = 0;
    QString graphName;
    int64_t event = 0;
    QString eventName;  // its schema's name
    QString eventTitle; // the node's own name, as the graph shows it
    std::chrono::system_clock::time_point start;
    std::chrono::steady_clock::time_point startedAt;
    int64_t ms = 0;   // set once the run is over
    size_t bytes = 0; // likewise: approximateBytes() then
    RunStatus status = RunStatus::Running;
    QString error;
    std::optional<int64_t> failedNode; // with the Failed status
    QHash<QString, Value> eventData;
    std::vector<RunStep> steps;
    // Steps past the bound are counted, not kept: a long loop would fill the history alone.
    int64_t stepsLeftOut = 0;
    // Steps dropped from the start of a run that alone held more than the history's bound.
    int64_t stepsDropped = 0;
    // What the history counts for the run while it goes.
    size_t counted = 0;
    bool rehearsal = false;
    // In a rehearsal: what its held-back nodes would have done, in order, the first ones kept.
    std::vector<QString> wouldBe;
    static constexpr size_t kMostWouldBe = 200;
    // In the order taken; a loop takes its connections again each turn.
    std::vector<TakenExec> taken;
    static constexpr size_t kMaxSteps = 5000;

    // Adds a step for the node (its id, schema and pins); returns its index, or -1 past the
    // bound. Called for every node a run runs, so it is kept inline.
    int beginStep(int64_t node, const NodeSchema& schema, const void* pins) {
        if (steps.size() >= kMaxSteps) {
            ++stepsLeftOut;
            return -1;
        }
        if (steps.empty()) {
            // Most runs are short: room for them at once, the rest grows as needed.
            steps.reserve(32);
            outputs_.reserve(32);
        }
        steps.push_back(RunStep{node, &schema, pins});
        return int(stepsDropped + int64_t(steps.size())) - 1;
    }
    // Keeps the outputs for the step, the first time it is asked; `keepEach(keep)` calls
    // keep(index, value) for each output that holds a value.
    template <typename KeepEachFn> void keepOutputs(int step, KeepEachFn keepEach) {
        const int64_t at = step - stepsDropped;
        if (step < 0 || at < 0 || steps[size_t(at)].outputsKept()) return;
        auto first = uint32_t(outputs_.size());
        keepEach([this](uint32_t index, const Value& value) { keep(index, value); });
        RunStep& kept = steps[size_t(at)];
        kept.firstOutput = first;
        kept.outputCount = uint32_t(outputs_.size()) - first;
    }
    RunOutputs outputsOf(const RunStep& step) const {
        return {*this, step.outputsKept() ? step.firstOutput : 0, step.outputCount};
    }
    RunOutput output(size_t at) const;
    // The event data a dropped record held, taken once by the next run that records its
    // event's data: runs of one event have the same outputs, so their values are replaced in
    // place and a busy event's data needs no new room.
    QHash<QString, Value> takeEventDataRoom() { return std::move(eventDataRoom_); }
    // A run that never took it lets it go: the history would hold its values uncounted.
    void dropEventDataRoom() { eventDataRoom_ = {}; }
    // Outputs kept by all steps.
    size_t outputCount() const { return outputs_.size(); }
    void took(int64_t node, uint32_t output, const void* pins) {
        // Bounded with the steps; a loop's repeats stay (whoever shows them shows each once).
        if (steps.size() < kMaxSteps) taken.push_back(TakenExec{node, output, pins});
    }
    // The first failure is the run's: later ones are where it spread to.
    void failAt(const Node& node, const QString& message);
    bool failed() const { return failedNode.has_value(); }
    // Back to a new record's state, keeping the room its lists have for the next run.
    void reset();
    // The size it holds, for the history's bound: its values at their size at any depth.
    size_t approximateBytes() const;
    // Drops its earliest steps, with the values only they held, until it holds at most
    // `bytes` or one step is left.
    void dropEarliestSteps(size_t bytes);

private:
    void keep(uint32_t index, const Value& value) {
        KeptOutput& kept = outputs_.emplace_back();
        kept.index = index;
        kept.kind = value.kind();
        switch (kept.kind) {
        case ValueKind::Absent:
            break;
        case ValueKind::Int:
            kept.integer = value.toInt();
            break;
        case ValueKind::Float:
            kept.real = value.toFloat();
            break;
        case ValueKind::Bool:
            kept.truth = value.toBool();
            break;
        default:
            kept.held = hold(value);
        }
    }
    uint32_t hold(const Value& value);

    QHash<QString, Value> eventDataRoom_;
    std::vector<KeptOutput> outputs_;
    std::vector<Value> held_;
    // What the held values take beyond their place in the outputs, counted as they are kept.
    size_t heldBytes_ = 0;
};

QString runStatusName(RunStatus status);

} // namespace lattiscope

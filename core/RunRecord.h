#pragma once

#include "core/Value.h"

#include <QHash>
#include <QString>
#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace lattiscope {

class Graph;
class Node;
struct NodeSchema;

enum class RunStatus { Running, Finished, Failed, Cancelled };

// A run records plain numbers and pointers as it goes, so recording costs a run little:
// nodes by id, their outputs by place among the node's pins as they were (`pins`, the node's
// pin set then), read back as pin ids while the node still has those pins.

// A value one of the step's outputs held, by the output's place among the node's outputs.
struct RunOutput {
    uint32_t index = 0;
    Value value;
};

// One node's run within a run. Its outputs, as they stood when it went on (or ended), lie
// together in the run's list of outputs.
struct RunStep {
    int64_t node = 0;
    const NodeSchema* schema = nullptr; // schemas live as long as the program's packages
    const void* pins = nullptr;
    uint32_t firstOutput = 0, outputCount = 0;
    bool outputsKept = false;
    const QString& name() const;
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
    std::vector<RunOutput> outputs;
    // Steps past the bound are counted, not kept: a long loop would fill the history alone.
    int64_t stepsLeftOut = 0;
    // In the order taken; a loop takes its connections again each turn.
    std::vector<TakenExec> taken;
    static constexpr size_t kMaxSteps = 5000;

    // Adds a step for the node; returns its index, or -1 past the bound.
    int beginStep(const Node& node);
    // Keeps the outputs for the step, the first time it is asked; `add(outputs)` appends them.
    template <typename AddFn> void keepOutputs(int step, AddFn add) {
        if (step < 0 || steps[size_t(step)].outputsKept) return;
        RunStep& kept = steps[size_t(step)];
        kept.outputsKept = true;
        kept.firstOutput = uint32_t(outputs.size());
        add(outputs);
        kept.outputCount = uint32_t(outputs.size()) - kept.firstOutput;
    }
    std::span<const RunOutput> outputsOf(const RunStep& step) const {
        return {outputs.data() + step.firstOutput, step.outputCount};
    }
    void took(const Node& node, uint32_t output);
    // The first failure is the run's: later ones are where it spread to.
    void failAt(const Node& node, const QString& message);
    bool failed() const { return failedNode.has_value(); }
    // The size it holds, roughly, for the history's bound.
    size_t approximateBytes() const;
};

QString runStatusName(RunStatus status);

} // namespace lattiscope

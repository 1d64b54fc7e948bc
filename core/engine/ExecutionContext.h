#pragma once

#include "core/engine/Signal.h"
#include "core/engine/Task.h"
#include "core/graph/Pin.h"
#include "core/runs/RunValues.h"
#include "core/values/Option.h"
#include "core/values/Value.h"

#include <QHash>
#include <any>
#include <functional>
#include <memory>

namespace lattiscope {

class Node;
class NodeExecutionBus;
class RunHistory;
class LaneClock;
class Rehearsal;
struct RunRecord;
class Variable;
struct PropertyDecl;

enum class VariableScope { Graph, Project };

// One run of a graph, started by one event firing. Holds the values output pins produced
// in this run; lives as long as any of its branches.
class ExecutionContext : public std::enable_shared_from_this<ExecutionContext> {
public:
    // With a history, the run is recorded in it.
    static std::shared_ptr<ExecutionContext>
    create(Node& root, const std::shared_ptr<RunHistory>& history = nullptr);
    ~ExecutionContext();
    ExecutionContext(const ExecutionContext&) = delete;
    ExecutionContext& operator=(const ExecutionContext&) = delete;

    Node& root() const { return *root_; }
    // Runs the root with the event's data; returns at once, the run goes on by itself.
    void start(Value data);
    // Runs the root event node as if its event had fired: its data outputs hold what its
    // last event gave them (each type's default before any came) and the run follows its
    // exec outputs. Returns at once.
    void startByHand();
    // Likewise with the given data outputs, by pin id (a recorded run's event data: a replay).
    void startWith(QHash<QString, Value> eventOutputs);
    // Evaluates the node's pure inputs, then runs it; completes with its run. A node that
    // never waits runs at once, inside this call, and the task it returns is already over.
    Task<void> execNode(Node& node);

    // Outputs without a value slot (exec pins) keep nothing.
    void store(const Pin* output, Value&& value) {
        if (output->valueSlot() != Pin::kNoSlot)
            values_.store(output->valueSlot(), std::move(value));
    }
    const Value* stored(const Pin* output) const { return values_.find(output->valueSlot()); }

    // Stops the run at its next wait: that wait raises RunCancelled, so no further node, loop
    // turn or request of the run goes on, whatever the wait brought; it is recorded as
    // cancelled.
    void cancel() { cancelled_ = true; }
    bool cancelled() const { return cancelled_; }
    // Called once, as the run ends (its last branch lets go of it).
    void onEnd(std::function<void()> ended) { onEnd_ = std::move(ended); }

    // What this run is recorded as, or nullptr.
    const std::shared_ptr<RunRecord>& record() const { return record_; }

    // Whether the run started in a rehearsal: its acting nodes are held back.
    bool rehearsal() const { return rehearsal_ != nullptr; }

    // Contexts alive in the process; zero when no run is in progress.
    static int liveContexts();

private:
    ExecutionContext(Node& root, const std::shared_ptr<RunHistory>& history);
    // Coroutines take their context and node as owned arguments: a branch may start later,
    // from the event loop, after everyone else let go of them.
    static Task<void> runRoot(std::shared_ptr<ExecutionContext> self, Value data);
    static Task<void> runRootWith(std::shared_ptr<ExecutionContext> self,
                                  QHash<QString, Value> eventOutputs);
    friend class NodeContext;
    // Called as the root goes on along an exec output: its event passed its checks.
    void rememberRootOutputs(int step);
    static Task<void> runNode(std::shared_ptr<ExecutionContext> self, std::shared_ptr<Node> node);
    struct Step;
    // Runs a node that never waits, its inputs evaluated first.
    void runAtOnce(Node& node);
    // Announces the node's run and records its step; returns the step's index or -1.
    int begin(Node& node);
    int beginStep(const Node& node);
    int prepare(Node& node);
    // The step keeps the values the node's outputs hold now.
    void keepOutputs(int step, const Node& node);
    void took(const Node& node, const Pin* output);
    void failAt(const Node& node, const std::exception_ptr& error);
    void evaluateInputs(Node& node, int depth);
    void runPure(Node& node, int depth);
    void continueAfter(Node& node);
    void announce(Node& node);
    // Whether the node acts on the world while this run is a rehearsal.
    bool holdsBack(const Node& node) const;
    // In its place: its outputs take a stand-in answer and what it would have done is told.
    void holdBack(Node& node, int step);
    // A node that acts keeps what it answered live, the stand-in for it in a rehearsal.
    void rememberAnswer(Node& node) const;

    std::shared_ptr<Node> root_;
    NodeExecutionBus* bus_; // the project's core's, none for a project without one
    // By the outputs' slots: a run stays in its root's graph, where slots are unique.
    RunValues values_;
    std::weak_ptr<RunHistory> history_;
    std::shared_ptr<RunRecord> record_;
    bool cancelled_ = false;
    Rehearsal* rehearsal_ = nullptr;
    std::function<void()> onEnd_;
};

// What a node's run uses to act in its run.
class NodeContext {
public:
    // `step` is the node's step in the run's record (-1: none).
    NodeContext(ExecutionContext& execution, Node& node, int step = -1)
        : execution_(execution), node_(node), step_(step) {}

    Node& node() const { return node_; }
    ExecutionContext& execution() const { return execution_; }

    // Runs the node at the other end of the exec output; completes at once if unconnected.
    Task<void> exec(const ExecOutput* output);
    Task<void> exec(const QString& outputId);
    // Stores the record as the scope output's value and runs the node at its other end.
    Task<void> execScope(const ScopeOutput* output, Record values);
    void setOutput(const Pin* output, Value value) { execution_.store(output, std::move(value)); }
    void setOutput(const QString& outputId, Value value);
    Value getInput(const Pin* input) const;
    Value getInput(const QString& inputId) const;
    Value getProperty(const PropertyDecl& property) const;
    Option<Variable*> getVariable(VariableScope scope, int64_t id) const;
    // Set, or read, as the run sees it: a rehearsal's runs see its copy.
    void setVariable(VariableScope scope, int64_t id, Value value) const;
    std::optional<Value> variableValue(VariableScope scope, int64_t id) const;

private:
    int64_t rehearsalScope(VariableScope scope) const;
    friend class ExecutionContext;
    ExecutionContext& execution_;
    Node& node_;
    int step_;
};

// Starts a task nobody awaits; its error goes to the diagnostic log.
void spawnDetached(Task<void> task);
// Completes after the given time on the event loop (0 or less: its next turn).
Task<void> delayMs(int64_t ms);
// Runs' waits go by this clock instead of real time (a rehearsed scenario's); none: real time.
void setWaitClock(std::shared_ptr<LaneClock> clock);

} // namespace lattiscope

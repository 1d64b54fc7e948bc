#include "editor/commands/EditHistory.h"

#include "core/Core.h"
#include "core/Error.h"
#include "core/Log.h"
#include "core/Project.h"

#include <QUndoCommand>

namespace lattiscope::editor {

namespace {

std::set<int64_t> nodeIds(const Graph& graph) {
    std::set<int64_t> ids;
    for (const auto& [id, node] : graph.nodes())
        ids.insert(id);
    return ids;
}

std::set<int64_t> boxIds(const Graph& graph) {
    std::set<int64_t> ids;
    for (const auto& [id, box] : graph.commentBoxes())
        ids.insert(id);
    return ids;
}

// Adds the snapshots of outputs `into` has none of.
void unite(std::vector<ConnectionTable::Snapshot>& into,
           const std::vector<ConnectionTable::Snapshot>& from) {
    for (const auto& snapshot : from)
        if (std::none_of(into.begin(), into.end(),
                         [&](const auto& known) { return known.output == snapshot.output; }))
            into.push_back(snapshot);
}

// One recorded edit: the graph's items before and after it.
class GraphEditCommand : public QUndoCommand {
public:
    GraphEditCommand(Core& core, const std::function<void()>& save, int64_t graphId,
                     const QString& label, GraphMemento before, GraphMemento after,
                     QString mergeKey)
        : QUndoCommand(label), core_(core), save_(save), graphId_(graphId),
          before_(std::move(before)), after_(std::move(after)), mergeKey_(std::move(mergeKey)) {}

    void undo() override { apply(before_); }
    void redo() override {
        // Pushing the command must not apply the edit again: it has already happened.
        if (std::exchange(pushed_, true)) apply(after_);
    }
    int id() const override { return mergeKey_.isEmpty() ? -1 : 1; }
    bool mergeWith(const QUndoCommand* other) override {
        auto* next = static_cast<const GraphEditCommand*>(other);
        if (next->mergeKey_ != mergeKey_ || next->graphId_ != graphId_) return false;
        // Entries only the later edit changed stood before it as they stood before this one.
        unite(before_.connections, next->before_.connections);
        auto connections = next->after_.connections;
        unite(connections, after_.connections);
        after_ = next->after_;
        after_.connections = std::move(connections);
        return true;
    }

private:
    void apply(const GraphMemento& memento) {
        Graph* graph = core_.project().graph(graphId_);
        if (!graph) return; // the graph is gone; its edits have nothing to change
        try {
            restoreGraph(core_, *graph, memento);
        } catch (const Error& e) {
            qCWarning(lcModel) << "Undo or redo failed:" << e.message();
        }
        save_();
    }

    Core& core_;
    const std::function<void()>& save_;
    int64_t graphId_;
    GraphMemento before_, after_;
    QString mergeKey_;
    bool pushed_ = false;
};

} // namespace

EditHistory::EditHistory(Core& core, std::function<void()> save)
    : core_(core), save_(std::move(save)) {
    stack_.setUndoLimit(kUndoLimit);
}

void EditHistory::edit(Graph& graph, const QString& label, EditScope scope,
                       const std::function<void()>& apply, const QString& mergeKey,
                       Autosave autosave) {
    std::optional<GraphMemento> before;
    try {
        before = captureGraph(graph, scope);
    } catch (const Error& e) {
        qCWarning(lcModel) << "This edit cannot be undone:" << e.message();
    }
    std::set<int64_t> nodesBefore = nodeIds(graph), boxesBefore = boxIds(graph);
    ConnectionTable::Journal connections(graph.connections());
    {
        auto change = graph.project().change();
        apply();
    }
    if (!before) {
        stack_.clear(); // later steps would restore a state that skipped this edit
        requestSave(autosave);
        return;
    }
    // Items the edit created were absent before it.
    for (int64_t id : nodeIds(graph))
        if (!nodesBefore.count(id) && scope.nodes.insert(id).second) before->nodes[id].reset();
    for (int64_t id : boxIds(graph))
        if (!boxesBefore.count(id) && scope.boxes.insert(id).second) before->boxes[id].reset();
    record(graph, label, std::move(*before), connections, scope, mergeKey, autosave);
}

void EditHistory::begin(Graph& graph, EditScope scope) {
    try {
        gesture_ = Gesture{graph.id(), scope, captureGraph(graph, scope),
                           std::make_unique<ConnectionTable::Journal>(graph.connections())};
    } catch (const Error& e) {
        qCWarning(lcModel) << "This edit cannot be undone:" << e.message();
        gesture_.reset();
    }
}

void EditHistory::commit(const QString& label) {
    if (!gesture_) return;
    Gesture gesture = std::move(*gesture_);
    gesture_.reset();
    if (Graph* graph = core_.project().graph(gesture.graphId))
        record(*graph, label, std::move(gesture.before), *gesture.connections, gesture.scope, {},
               Autosave::Now);
}

void EditHistory::record(Graph& graph, const QString& label, GraphMemento before,
                         const ConnectionTable::Journal& connections, const EditScope& scope,
                         const QString& mergeKey, Autosave autosave) {
    GraphMemento after;
    try {
        after = captureGraph(graph, scope);
    } catch (const Error& e) {
        qCWarning(lcModel) << "This edit cannot be undone:" << e.message();
        stack_.clear();
        requestSave(autosave);
        return;
    }
    before.connections = connections.before();
    after.connections = captureConnections(graph, before.connections);
    if (after.nodes == before.nodes && after.boxes == before.boxes &&
        after.connections == before.connections)
        return; // nothing changed: no step
    stack_.push(new GraphEditCommand(core_, save_, graph.id(), label, std::move(before),
                                     std::move(after), mergeKey));
    requestSave(autosave);
}

} // namespace lattiscope::editor

#include "editor/commands/EditHistory.h"

#include "core/Core.h"
#include "core/Error.h"
#include "core/Log.h"
#include "core/Project.h"
#include "core/ProjectDocument.h"
#include "core/ProjectReader.h"
#include "core/ProjectWriter.h"
#include "editor/commands/ProjectData.h"

#include <QUndoCommand>

namespace lattiscope::editor {

// What an undo or redo puts back: chosen items of some graphs and, for edits of project
// data, the data itself and the graphs the edit made or deleted, as whole records.
struct EditMemento {
    std::optional<ProjectData> data;
    std::map<int64_t, std::optional<boost::json::object>> graphs;
    std::map<int64_t, GraphMemento> items; // by graph id
    bool operator==(const EditMemento&) const = default;
};

namespace {

// The ids of a model map (nodes, comment boxes, graphs).
template <typename Map> std::set<int64_t> idsOf(const Map& items) {
    std::set<int64_t> ids;
    for (const auto& item : items)
        ids.insert(item.first);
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

// Adds the entries of keys `into` has none of.
template <typename Map> void unite(Map& into, const Map& from) {
    for (const auto& [key, value] : from)
        into.try_emplace(key, value);
}

// Puts back what the memento holds; throws when it cannot.
void restore(Core& core, const EditMemento& memento) {
    Project& project = core.project();
    // The data settles first: nodes that read it rebuild their pins before the connections to
    // those pins come back.
    if (memento.data) restoreProjectData(project, *memento.data);
    auto change = project.change();
    for (const auto& [id, record] : memento.graphs) {
        if (!record)
            project.deleteGraph(id);
        else if (!project.graph(id))
            readGraph(core, project, validateGraph(*record), id);
    }
    for (const auto& [graphId, items] : memento.items)
        // A graph made again from its record has its items already; a deleted one has nothing
        // to change.
        if (Graph* graph = project.graph(graphId); graph && !memento.graphs.count(graphId))
            restoreGraph(core, *graph, items);
}

// The graph a step changed, when it changed items of exactly one graph, with those of its
// items that exist now: connections count for the nodes at both of their ends.
StepShown whereStepLanded(const Project& project, const QString& text, const EditMemento& before,
                          const EditMemento& after) {
    StepShown shown{text, {}, {}, {}};
    std::set<int64_t> graphs;
    for (const EditMemento* memento : {&before, &after}) {
        for (const auto& entry : memento->items)
            graphs.insert(entry.first);
        for (const auto& entry : memento->graphs)
            graphs.insert(entry.first);
    }
    // A panel's edit of project data shows no graph, only its name.
    bool panelEdit = before.data && before.graphs.empty() && after.graphs.empty();
    if (graphs.size() != 1 || panelEdit) return shown;
    const Graph* graph = project.graph(*graphs.begin());
    if (!graph) return shown;
    shown.graphId = graph->id();
    shown.text += " in " + graph->name();
    auto note = [&](int64_t nodeId) {
        if (graph->node(nodeId)) shown.nodes.insert(nodeId);
    };
    for (const EditMemento* memento : {&before, &after}) {
        auto items = memento->items.find(graph->id());
        if (items == memento->items.end()) continue;
        for (const auto& entry : items->second.nodes)
            note(entry.first);
        for (const auto& entry : items->second.boxes)
            if (graph->commentBox(entry.first)) shown.boxes.insert(entry.first);
        for (const auto& snapshot : items->second.connections) {
            note(snapshot.output.nodeId);
            for (const PinRef& input : snapshot.inputs)
                note(input.nodeId);
        }
    }
    return shown;
}

// One recorded edit: the state before and after it. Why an undo or redo failed goes to
// `failed`; where it landed goes to `shown`.
class EditCommand : public QUndoCommand {
public:
    EditCommand(Core& core, const std::function<void()>& save,
                const std::function<void(const QString&)>& failed,
                const std::function<void(const StepShown&)>& shown, const QString& label,
                EditMemento before, EditMemento after, QString mergeKey)
        : QUndoCommand(label), core_(core), save_(save), failed_(failed), shown_(shown),
          before_(std::move(before)), after_(std::move(after)), mergeKey_(std::move(mergeKey)) {}

    void undo() override { apply(before_, "Undo "); }
    void redo() override {
        // Pushing the command must not apply the edit again: it has already happened.
        if (std::exchange(pushed_, true)) apply(after_, "Redo ");
    }
    int id() const override { return mergeKey_.isEmpty() ? -1 : 1; }
    bool mergeWith(const QUndoCommand* other) override {
        auto* next = static_cast<const EditCommand*>(other);
        if (next->mergeKey_ != mergeKey_) return false;
        EditMemento after = next->after_;
        if (next->before_.data) after.data = next->after_.data;
        unite(before_.graphs, next->before_.graphs);
        unite(after.graphs, after_.graphs);
        // Entries only the later edit changed stood before it as they stood before this one.
        for (const auto& [graphId, nextBefore] : next->before_.items) {
            auto [mine, made] = before_.items.try_emplace(graphId, nextBefore);
            if (made) continue;
            unite(mine->second.nodes, nextBefore.nodes);
            unite(mine->second.boxes, nextBefore.boxes);
            unite(mine->second.connections, nextBefore.connections);
        }
        for (auto& [graphId, items] : after.items) {
            auto mine = after_.items.find(graphId);
            if (mine != after_.items.end()) unite(items.connections, mine->second.connections);
        }
        unite(after.items, after_.items);
        after_ = std::move(after);
        return true;
    }

private:
    void apply(const EditMemento& memento, const QString& verb) {
        try {
            restore(core_, memento);
        } catch (const std::exception& e) {
            failed_(QString::fromUtf8(e.what()));
            save_();
            return;
        }
        save_();
        if (shown_) shown_(whereStepLanded(core_.project(), verb + text(), before_, after_));
    }

    Core& core_;
    const std::function<void()>& save_;
    const std::function<void(const QString&)>& failed_;
    const std::function<void(const StepShown&)>& shown_;
    EditMemento before_, after_;
    QString mergeKey_;
    bool pushed_ = false;
};

// The nodes of each graph that read one of the topics.
std::map<int64_t, EditScope> readersOf(const Project& project,
                                       const std::vector<DataTopic>& topics) {
    std::map<int64_t, EditScope> readers;
    for (const auto& [graphId, graph] : project.graphs())
        for (const auto& [nodeId, node] : graph->nodes()) {
            const Node& reader = *node;
            if (std::any_of(topics.begin(), topics.end(),
                            [&](const DataTopic& t) { return reader.dependsOn(t); }))
                readers[graphId].nodes.insert(nodeId);
        }
    return readers;
}

} // namespace

EditHistory::EditHistory(Core& core, std::function<void()> save)
    : core_(core), save_(std::move(save)),
      stepFailed_([this](const QString& why) { stepFailure_ = why; }) {
    stack_.setUndoLimit(kUndoLimit);
}

void EditHistory::step(void (QUndoStack::*move)()) {
    stepFailure_.reset();
    (stack_.*move)();
    if (!stepFailure_) return;
    // The model stands between two steps: neither way would lead back to a known state.
    stack_.clear();
    QString message = "Undo or redo failed (" + *stepFailure_ + "); the edit history was cleared";
    qCWarning(lcModel).noquote() << message;
    if (tell) tell(message);
}

void EditHistory::rollBack(const EditMemento& before, Autosave autosave) {
    try {
        restore(core_, before);
    } catch (const std::exception& e) {
        QString message = "An edit failed and could not be taken back (" +
                          QString::fromUtf8(e.what()) + "); the edit history was cleared";
        qCWarning(lcModel).noquote() << message;
        stack_.clear();
        if (tell) tell(message);
    }
    requestSave(autosave);
}

void EditHistory::forgetSteps(const Error& why, Autosave autosave) {
    qCWarning(lcModel) << "This edit cannot be undone:" << why.message();
    stack_.clear();
    requestSave(autosave);
}

void EditHistory::edit(Graph& graph, const QString& label, EditScope scope,
                       const std::function<void()>& apply, const QString& mergeKey,
                       Autosave autosave) {
    std::optional<GraphMemento> before;
    std::optional<Error> failure;
    try {
        before = captureGraph(graph, scope);
    } catch (const Error& e) {
        failure = e;
    }
    std::set<int64_t> nodesBefore = idsOf(graph.nodes()), boxesBefore = idsOf(graph.commentBoxes());
    ConnectionTable::Journal connections(graph.connections());
    // Items the edit created were absent before it.
    auto noteCreated = [&] {
        for (int64_t id : idsOf(graph.nodes()))
            if (!nodesBefore.count(id) && scope.nodes.insert(id).second) before->nodes[id].reset();
        for (int64_t id : idsOf(graph.commentBoxes()))
            if (!boxesBefore.count(id) && scope.boxes.insert(id).second) before->boxes[id].reset();
    };
    try {
        auto change = graph.project().change();
        apply();
    } catch (...) {
        // An edit applies whole or not at all: what it did so far is taken back.
        if (before) {
            noteCreated();
            before->connections = connections.before();
            EditMemento was;
            was.items.emplace(graph.id(), std::move(*before));
            rollBack(was, autosave);
        }
        throw;
    }
    if (failure) return forgetSteps(*failure, autosave);
    noteCreated();
    record(graph, label, std::move(*before), connections, scope, mergeKey, autosave);
}

void EditHistory::editData(const QString& label, const DataScope& scope,
                           const std::function<void()>& apply, const QString& mergeKey) {
    Project& project = core_.project();
    std::map<int64_t, EditScope> readers = readersOf(project, scope.topics);
    for (const auto& [graphId, items] : scope.items) {
        readers[graphId].nodes.insert(items.nodes.begin(), items.nodes.end());
        readers[graphId].boxes.insert(items.boxes.begin(), items.boxes.end());
    }
    EditMemento before;
    std::optional<Error> failure;
    try {
        before.data = captureProjectData(project);
        for (const auto& [graphId, items] : readers)
            before.items[graphId] = captureGraph(*project.graph(graphId), items);
        for (int64_t id : scope.graphs)
            if (const Graph* graph = project.graph(id)) before.graphs[id] = writeGraph(*graph);
    } catch (const Error& e) {
        failure = e;
    }
    std::set<int64_t> graphsBefore = idsOf(project.graphs());
    std::map<int64_t, std::unique_ptr<ConnectionTable::Journal>> journals;
    for (const auto& [id, graph] : project.graphs())
        journals[id] = std::make_unique<ConnectionTable::Journal>(graph->connections());
    try {
        auto change = project.change();
        apply();
    } catch (...) {
        if (!failure) {
            // What the edit did so far is taken back: graphs it made go, those it deleted
            // come back, the data and the connections are put back as they were.
            EditMemento was = before;
            std::erase_if(was.graphs, [&](const auto& g) { return project.graph(g.first); });
            for (int64_t id : idsOf(project.graphs()))
                if (!graphsBefore.count(id)) was.graphs[id].reset();
            for (auto& [id, journal] : journals)
                was.items[id].connections = journal->before();
            rollBack(was, Autosave::Now);
        }
        throw;
    }
    if (failure) return forgetSteps(*failure, Autosave::Now);
    EditMemento after;
    try {
        after.data = captureProjectData(project);
        for (auto& [graphId, journal] : journals) {
            const Graph* graph = project.graph(graphId);
            auto read = readers.find(graphId);
            // A graph deleted whole comes back from its record; one the edit left alone has
            // nothing to put back.
            if (!graph || (read == readers.end() && journal->before().empty())) {
                before.items.erase(graphId);
                continue;
            }
            GraphMemento& was = before.items[graphId];
            was.connections = journal->before();
            GraphMemento& is = after.items[graphId];
            is = captureGraph(*graph, read == readers.end() ? EditScope{} : read->second);
            is.connections = captureConnections(*graph, was.connections);
        }
        for (auto& [id, record] : before.graphs)
            if (project.graph(id)) record.reset(); // not deleted: nothing to make again
        std::erase_if(before.graphs, [](const auto& entry) { return !entry.second; });
        for (int64_t id : idsOf(project.graphs()))
            if (!graphsBefore.count(id)) {
                before.graphs[id].reset();
                after.graphs[id] = writeGraph(*project.graph(id));
            }
        for (const auto& [id, record] : before.graphs)
            if (record) after.graphs.try_emplace(id);
    } catch (const Error& e) {
        return forgetSteps(e, Autosave::Now);
    }
    if (before == after) return; // nothing changed: no step
    stack_.push(new EditCommand(core_, save_, stepFailed_, shown, label, std::move(before),
                                std::move(after), mergeKey));
    save_();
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
        return forgetSteps(e, autosave);
    }
    before.connections = connections.before();
    after.connections = captureConnections(graph, before.connections);
    if (after == before) return; // nothing changed: no step
    EditMemento was, is;
    was.items.emplace(graph.id(), std::move(before));
    is.items.emplace(graph.id(), std::move(after));
    stack_.push(new EditCommand(core_, save_, stepFailed_, shown, label, std::move(was),
                                std::move(is), mergeKey));
    requestSave(autosave);
}

} // namespace lattiscope::editor

#include "editor/commands/EditHistory.h"

#include "core/engine/Core.h"
#include "core/file/ProjectDocument.h"
#include "core/file/ProjectReader.h"
#include "core/file/ProjectRestore.h"
#include "core/graph/Project.h"
#include "core/graph/ProjectJournal.h"
#include "core/services/Log.h"
#include "core/values/Error.h"
#include "editor/commands/GraphRestore.h"

#include <QUndoCommand>

namespace lattiscope::editor {

namespace {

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

// Puts back what the records hold; throws when it cannot.
void restore(Core& core, const ProjectRecords& records) {
    Project& project = core.project();
    // The data settles first: nodes that read it rebuild their pins before the connections to
    // those pins come back.
    if (records.data) restoreProjectData(project, *records.data);
    auto change = project.change();
    for (const auto& [id, record] : records.graphs) {
        if (!record)
            project.deleteGraph(id);
        else if (!project.graph(id))
            readGraph(core, project, validateGraph(*record), id);
    }
    // A graph made again from its record stands as it was when it was deleted; its items
    // stand as they were before the edit changed them.
    for (const auto& [graphId, items] : records.items)
        if (Graph* graph = project.graph(graphId)) restoreGraph(core, *graph, items);
    ProjectRestore(project).restoreCounters(records.counters);
    for (const auto& [graphId, counter] : records.nodeIdCounters)
        if (Graph* graph = project.graph(graphId)) graph->setIdCounter(counter);
}

// The graph a step changed, when it changed items of exactly one graph, with those of its
// items that exist now: connections count for the nodes at both of their ends.
StepShown whereStepLanded(const Project& project, const QString& text, const ProjectRecords& before,
                          const ProjectRecords& after, bool panelEdit) {
    StepShown shown{text, {}, {}, {}};
    std::set<int64_t> graphs;
    for (const ProjectRecords* memento : {&before, &after}) {
        for (const auto& entry : memento->items)
            graphs.insert(entry.first);
        for (const auto& entry : memento->graphs)
            graphs.insert(entry.first);
    }
    // A panel's edit of project data shows no graph, only its name, unless it made or
    // deleted one.
    if (graphs.size() != 1 || (panelEdit && before.graphs.empty())) return shown;
    const Graph* graph = project.graph(*graphs.begin());
    if (!graph) return shown;
    shown.graphId = graph->id();
    shown.text += " in " + graph->name();
    auto note = [&](int64_t nodeId) {
        if (graph->node(nodeId)) shown.nodes.insert(nodeId);
    };
    for (const ProjectRecords* memento : {&before, &after}) {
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
                ProjectRecords before, ProjectRecords after, QString mergeKey, bool panelEdit)
        : QUndoCommand(label), core_(core), save_(save), failed_(failed), shown_(shown),
          before_(std::move(before)), after_(std::move(after)), mergeKey_(std::move(mergeKey)),
          panelEdit_(panelEdit) {}

    void undo() override { apply(before_, "Undo "); }
    void redo() override {
        // Pushing the command must not apply the edit again: it has already happened.
        if (std::exchange(pushed_, true)) apply(after_, "Redo ");
    }
    int id() const override { return mergeKey_.isEmpty() ? -1 : 1; }
    bool mergeWith(const QUndoCommand* other) override {
        auto* next = static_cast<const EditCommand*>(other);
        if (next->mergeKey_ != mergeKey_) return false;
        ProjectRecords after = next->after_;
        if (!before_.data) before_.data = next->before_.data;
        if (!after.data) after.data = after_.data;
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
        // Entries only this edit changed stand after the later one as they stood after this.
        for (const auto& [graphId, mine] : after_.items) {
            auto [items, made] = after.items.try_emplace(graphId, mine);
            if (made) continue;
            unite(items->second.nodes, mine.nodes);
            unite(items->second.boxes, mine.boxes);
            unite(items->second.connections, mine.connections);
        }
        after_ = std::move(after);
        return true;
    }

private:
    void apply(const ProjectRecords& memento, const QString& verb) {
        try {
            restore(core_, memento);
        } catch (const std::exception& e) {
            failed_(QString::fromUtf8(e.what()));
            save_();
            return;
        }
        save_();
        if (shown_)
            shown_(whereStepLanded(core_.project(), verb + text(), before_, after_, panelEdit_));
    }

    Core& core_;
    const std::function<void()>& save_;
    const std::function<void(const QString&)>& failed_;
    const std::function<void(const StepShown&)>& shown_;
    ProjectRecords before_, after_;
    QString mergeKey_;
    bool panelEdit_;
    bool pushed_ = false;
};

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

EditHistory::~EditHistory() = default;

void EditHistory::rollBack(const ProjectRecords& before, Autosave autosave) {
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

void EditHistory::edit(const QString& label, const std::function<void()>& apply,
                       const QString& mergeKey, Autosave autosave) {
    run(label, apply, mergeKey, autosave, Shows::Graph);
}

void EditHistory::editData(const QString& label, const std::function<void()>& apply,
                           const QString& mergeKey) {
    run(label, apply, mergeKey, Autosave::Now, Shows::Name);
}

void EditHistory::run(const QString& label, const std::function<void()>& apply,
                      const QString& mergeKey, Autosave autosave, Shows shows) {
    Project& project = core_.project();
    auto journal = std::make_unique<ProjectJournal>(project);
    try {
        auto change = project.change();
        apply();
    } catch (...) {
        // An edit applies whole or not at all: what it did so far is taken back. The journal
        // closes first, so the taking back is no part of it.
        std::optional<ProjectRecords> before;
        if (!journal->failure()) before = journal->before();
        journal.reset();
        if (before) rollBack(*before, autosave);
        throw;
    }
    record(*journal, label, mergeKey, autosave, shows);
}

void EditHistory::begin() {
    gesture_ =
        std::make_unique<ProjectJournal>(core_.project(), ProjectJournal::Covers::GraphItems);
}

void EditHistory::commit(const QString& label) {
    if (!gesture_) return;
    std::unique_ptr<ProjectJournal> journal = std::move(gesture_);
    record(*journal, label, {}, Autosave::Now, Shows::Graph);
}

void EditHistory::record(const ProjectJournal& journal, const QString& label,
                         const QString& mergeKey, Autosave autosave, Shows shows) {
    if (journal.failure()) return forgetSteps(*journal.failure(), autosave);
    ProjectRecords before = journal.before(), after;
    try {
        after = journal.now(before);
    } catch (const Error& e) {
        return forgetSteps(e, autosave);
    }
    if (!keepChanged(before, after)) return; // nothing changed: no step
    stack_.push(new EditCommand(core_, save_, stepFailed_, shown, label, std::move(before),
                                std::move(after), mergeKey, shows == Shows::Name));
    requestSave(autosave);
}

} // namespace lattiscope::editor

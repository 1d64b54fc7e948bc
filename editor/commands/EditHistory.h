#pragma once

#include "core/DataTopic.h"
#include "editor/commands/GraphMemento.h"

#include <QString>
#include <QUndoStack>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace lattiscope {
class Core;
class Error;
class Graph;
} // namespace lattiscope

namespace lattiscope::editor {

struct EditMemento;

// What an undo or redo changed, so the editor can show it: the step's name ("Undo Connect in
// Graph 1") and, for an edit of one graph that still exists, the graph and its changed items
// that still exist.
struct StepShown {
    QString text;
    std::optional<int64_t> graphId;
    std::set<int64_t> nodes, boxes;
};

// Every graph edit of the editor goes through here, so each is one undo step that applies
// whole. Each edit, undo and redo that changed something requests the autosave. The
// history keeps the last kUndoLimit steps.
class EditHistory {
public:
    static constexpr int kUndoLimit = 500;

    EditHistory(Core& core, std::function<void()> save);

    // Runs the edit as one model change and one undo step. `scope` names the existing items
    // it may change or delete; items it creates are found by themselves. Edits with the
    // same non-empty merge key that follow each other become one step (typing in a field).
    // A caller that makes a stream of edits (a colour drag) may request the autosave itself
    // when the stream stops.
    enum class Autosave { Now, ByCaller };
    void edit(Graph& graph, const QString& label, EditScope scope,
              const std::function<void()>& apply, const QString& mergeKey = {},
              Autosave autosave = Autosave::Now);

    // What an edit of project data may change besides the data (custom types, resources,
    // variables, graph names): the nodes that read these topics, the graphs it may delete,
    // and other items it changes, by graph id (a node given the resource just made). Graphs
    // it makes are found by themselves.
    struct DataScope {
        std::vector<DataTopic> topics;
        std::set<int64_t> graphs;
        std::map<int64_t, EditScope> items = {};
    };
    // Runs an edit of project data (from the panels) as one model change and one undo step.
    void editData(const QString& label, const DataScope& scope, const std::function<void()>& apply,
                  const QString& mergeKey = {});

    // A gesture (a drag, a resize) changes the model many times and is one step: the state
    // before is taken at begin, the step is recorded at commit when anything changed.
    void begin(Graph& graph, EditScope scope);
    void commit(const QString& label);
    bool inGesture() const { return gesture_.has_value(); }

    // A step that cannot be put back clears the history and is told.
    void undo() { step(&QUndoStack::undo); }
    void redo() { step(&QUndoStack::redo); }
    bool canUndo() const { return stack_.canUndo(); }
    bool canRedo() const { return stack_.canRedo(); }
    QUndoStack& stack() { return stack_; }

    // Tells the user what they must know: the history was cleared, and why.
    std::function<void(const QString& message)> tell;
    // Shows where the undo or redo just made happened.
    std::function<void(const StepShown&)> shown;

private:
    struct Gesture {
        int64_t graphId;
        EditScope scope;
        GraphMemento before;
        std::unique_ptr<ConnectionTable::Journal> connections;
    };
    void record(Graph& graph, const QString& label, GraphMemento before,
                const ConnectionTable::Journal& connections, const EditScope& scope,
                const QString& mergeKey, Autosave autosave);
    // An edit that could not be recorded: the steps before it would put back states that
    // skipped it.
    void forgetSteps(const Error& why, Autosave autosave);
    void step(void (QUndoStack::*move)());
    // Puts the model back as it was before an edit that failed half-way.
    void rollBack(const EditMemento& before, Autosave autosave);
    void requestSave(Autosave autosave) {
        if (autosave == Autosave::Now) save_();
    }

    Core& core_;
    std::function<void()> save_;
    // Why the undo or redo under way failed; set by the step's command.
    std::optional<QString> stepFailure_;
    std::function<void(const QString&)> stepFailed_;
    QUndoStack stack_;
    std::optional<Gesture> gesture_;
};

} // namespace lattiscope::editor

#pragma once

#include "editor/commands/GraphMemento.h"

#include <QString>
#include <QUndoStack>
#include <functional>
#include <optional>

namespace lattiscope {
class Core;
class Graph;
} // namespace lattiscope

namespace lattiscope::editor {

// Every graph edit of the editor goes through here, so each is one undo step that applies
// whole. Undo and redo request a save as the edit itself did.
class EditHistory {
public:
    EditHistory(Core& core, std::function<void()> save);

    // Runs the edit as one model change and one undo step. `scope` names the existing items
    // it may change or delete; items it creates are found by themselves. Edits with the
    // same non-empty merge key that follow each other become one step (typing in a field).
    void edit(Graph& graph, const QString& label, EditScope scope,
              const std::function<void()>& apply, const QString& mergeKey = {});

    // A gesture (a drag, a resize) changes the model many times and is one step: the state
    // before is taken at begin, the step is recorded at commit when anything changed.
    void begin(Graph& graph, EditScope scope);
    void commit(const QString& label);
    bool inGesture() const { return gesture_.has_value(); }

    void undo() { stack_.undo(); }
    void redo() { stack_.redo(); }
    bool canUndo() const { return stack_.canUndo(); }
    bool canRedo() const { return stack_.canRedo(); }
    QUndoStack& stack() { return stack_; }

private:
    struct Gesture {
        int64_t graphId;
        EditScope scope;
        GraphMemento before;
    };
    void record(Graph& graph, const QString& label, GraphMemento before, const EditScope& scope,
                const QString& mergeKey);

    Core& core_;
    std::function<void()> save_;
    QUndoStack stack_;
    std::optional<Gesture> gesture_;
};

} // namespace lattiscope::editor

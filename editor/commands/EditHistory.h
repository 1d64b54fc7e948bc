#pragma once

#include <QString>
#include <QUndoStack>
#include <functional>
#include <memory>
#include <optional>
#include <set>

namespace lattiscope {
class Core;
class Error;
class ProjectJournal;
struct ProjectRecords;
} // namespace lattiscope

namespace lattiscope::editor {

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
    ~EditHistory();

    // Runs the edit of a graph as one model change and one undo step. The project's journal
    // finds what it changed, whoever changed it. Edits with the same non-empty merge key that
    // follow each other become one step (typing in a field). A caller that makes a stream of
    // edits (a colour drag) may request the autosave itself when the stream stops.
    enum class Autosave { Now, ByCaller };
    void edit(const QString& label, const std::function<void()>& apply,
              const QString& mergeKey = {}, Autosave autosave = Autosave::Now);
    // Runs an edit of project data (from the panels: custom types, resources, variables,
    // graphs) the same way; its undo and redo show no graph unless it made or deleted one.
    void editData(const QString& label, const std::function<void()>& apply,
                  const QString& mergeKey = {});

    // A gesture (a drag, a resize) changes the model many times and is one step: the journal
    // opens at begin, the step is recorded at commit when anything changed.
    void begin();
    void commit(const QString& label);
    bool inGesture() const { return gesture_ != nullptr; }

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
    // Whether the steps show the graph they changed, or only their name (a panel's edit).
    enum class Shows { Graph, Name };
    void run(const QString& label, const std::function<void()>& apply, const QString& mergeKey,
             Autosave autosave, Shows shows);
    // Pushes the step the journal holds, if anything changed.
    void record(const ProjectJournal& journal, const QString& label, const QString& mergeKey,
                Autosave autosave, Shows shows);
    // An edit that could not be recorded: the steps before it would put back states that
    // skipped it.
    void forgetSteps(const Error& why, Autosave autosave);
    void step(void (QUndoStack::*move)());
    // Puts the model back as it was before an edit that failed half-way.
    void rollBack(const ProjectRecords& before, Autosave autosave);
    void requestSave(Autosave autosave) {
        if (autosave == Autosave::Now) save_();
    }

    Core& core_;
    std::function<void()> save_;
    // Why the undo or redo under way failed; set by the step's command.
    std::optional<QString> stepFailure_;
    std::function<void(const QString&)> stepFailed_;
    QUndoStack stack_;
    std::unique_ptr<ProjectJournal> gesture_;
};

} // namespace lattiscope::editor

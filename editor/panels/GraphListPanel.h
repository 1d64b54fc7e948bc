#pragma once

#include "core/engine/Subscription.h"
#include "editor/panels/RowList.h"

#include <QWidget>
#include <functional>

namespace lattiscope::editor {

class EditorContext;
class InlineEditableLabel;
class SearchField;

// The "Graphs" section: the project's graphs, filtered by the search. A click on a name
// opens the graph; names rename in place; graphs are created, deleted (after a
// confirmation, at once with Shift), copied and imported from here.
class GraphListPanel : public QWidget {
public:
    GraphListPanel(EditorContext& context, QWidget* parent = nullptr);

    void refresh();

    // Graph copy and import; wired by the editor.
    std::function<void(int64_t graphId)> onCopyGraph;
    std::function<void()> onImportGraph;

private:
    InlineEditableLabel* createRow(int64_t graphId);
    void createGraph();
    void renameGraph(int64_t graphId, const QString& name);
    void confirmDelete(int64_t graphId);
    void deleteGraph(int64_t graphId);

    EditorContext& context_;
    SearchField* search_;
    RowList<int64_t, InlineEditableLabel> rows_;
    Subscription settled_;
};

} // namespace lattiscope::editor

/*
 * Lists the project's graphs whose names pass the search, one InlineEditableLabel row per graph,
 * kept by a RowList keyed by graph id. The list refreshes when the search text changes and when
 * the project settles with graph changes. Each row's handlers capture the graph id and check that
 * the graph still exists before acting, because a row can outlive its graph until the next
 * refresh. Creating, renaming and deleting go through the history as labelled edits; copying and
 * importing are passed to the onCopyGraph and onImportGraph callbacks.
 */
#include "editor/panels/GraphListPanel.h"

#include "core/graph/Project.h"
#include "editor/context/EditorContext.h"
#include "editor/panels/IconButton.h"
#include "editor/panels/InlineEditableLabel.h"
#include "editor/panels/PanelLayout.h"
#include "editor/panels/TextField.h"
#include "editor/panels/WordFilter.h"

#include <QMessageBox>
#include <QPushButton>

namespace lattiscope::editor {

GraphListPanel::GraphListPanel(EditorContext& context, QWidget* parent)
    : QWidget(parent), context_(context), search_(new SearchField(this)), rows_(new QVBoxLayout) {
    auto* import = new IconButton(PanelIcon::Import, "Import graph from clipboard", this);
    import->setObjectName("import-graph");
    auto* create = new IconButton(PanelIcon::Plus, "Create graph", this);
    create->setObjectName("create-graph");
    setUpPanelLayout(this, {search_, import, create}, rows_.layout());

    connect(search_, &QLineEdit::textChanged, this, [this] { refresh(); });
    connect(import, &QToolButton::clicked, this, [this] {
        if (onImportGraph) onImportGraph();
    });
    connect(create, &QToolButton::clicked, this, [this] { createGraph(); });
    settled_ = context_.project().settled().connect([this](const ChangeSet& changes) {
        if (changes.graphs) refresh();
    });
    refresh();
}

void GraphListPanel::refresh() {
    std::vector<int64_t> shown;
    // Graphs appear in the project's iteration order.
    for (const auto& [id, graph] : context_.project().graphs())
        if (matchesSearch(search_->text(), graph->name())) shown.push_back(id);
    rows_.sync(
        shown, [this](int64_t id) { return createRow(id); },
        [this](InlineEditableLabel& row, int64_t id) {
            // A row whose graph has gone keeps its old text until the next sync removes it.
            if (Graph* graph = context_.project().graph(id)) row.setText(graph->name());
        });
}

InlineEditableLabel* GraphListPanel::createRow(int64_t graphId) {
    auto* row = new InlineEditableLabel(this);
    row->setObjectName("graph-row");
    auto* copy = new IconButton(PanelIcon::Copy, "Copy graph to clipboard", row);
    copy->setObjectName("copy");
    auto* remove = new IconButton(PanelIcon::Trash, "Delete graph", row);
    remove->setObjectName("delete");
    row->addAction(copy);
    row->addAction(remove);
    // The copy and delete buttons show only while the pointer is over the row or one of them has
    // the focus.
    revealOnHoverOrFocus(row, {copy, remove});

    row->onClick = [this, graphId] {
        if (context_.project().graph(graphId)) context_.openGraph(graphId);
    };
    row->onRename = [this, graphId](const QString& name) { renameGraph(graphId, name); };
    connect(copy, &QToolButton::clicked, this, [this, graphId] {
        if (onCopyGraph && context_.project().graph(graphId)) onCopyGraph(graphId);
    });
    // The button is captured so the handler can ask whether Shift was held: with Shift the graph
    // is deleted at once, otherwise a confirmation is asked first.
    connect(remove, &QToolButton::clicked, this, [this, remove, graphId] {
        if (remove->shiftClicked())
            deleteGraph(graphId);
        else
            confirmDelete(graphId);
    });
    return row;
}

void GraphListPanel::createGraph() {
    Project& project = context_.project();
    int64_t id = -1;
    // The id is set inside the edit, and the new graph is opened once the edit has finished.
    context_.history().editData("Add Graph", [&] { id = project.createGraph().id(); });
    context_.openGraph(id);
}

void GraphListPanel::renameGraph(int64_t graphId, const QString& name) {
    Graph* graph = context_.project().graph(graphId);
    if (!graph) return;
    // Tabs and titles follow the project as it settles.
    context_.history().editData("Rename Graph", [&] { graph->rename(name); });
}

void GraphListPanel::confirmDelete(int64_t graphId) {
    auto* dialog = new QMessageBox(window());
    dialog->setObjectName("confirm-delete-graph");
    // The dialog frees itself when closed, so nothing else holds it.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle("Confirm Deleting Graph?");
    dialog->setText("Confirm Deleting Graph?");
    QPushButton* confirm = dialog->addButton("Delete", QMessageBox::DestructiveRole);
    dialog->addButton("Cancel", QMessageBox::RejectRole);
    connect(confirm, &QPushButton::clicked, this, [this, graphId] { deleteGraph(graphId); });
    // open() does not block, so deleting happens later, from the Delete button's handler.
    dialog->open();
}

void GraphListPanel::deleteGraph(int64_t graphId) {
    // The graph may have gone while the dialog was open.
    if (!context_.project().graph(graphId)) return;
    // The deletion is one labelled edit in the history.
    context_.history().editData("Delete Graph", [&] { context_.project().deleteGraph(graphId); });
}

} // namespace lattiscope::editor

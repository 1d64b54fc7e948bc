/*
 * Shows a node's name, its schema's name and that schema's package in three caption-over-label
 * rows. They are re-read by graph and node id whenever a settled change set names the node.
 */
#include "editor/selection/NodeInfoPanel.h"

#include "core/graph/Graph.h"
#include "core/graph/Project.h"
#include "core/schemas/Package.h"
#include "editor/context/EditorContext.h"
#include "editor/selection/LabelledValue.h"

#include <QLabel>
#include <QVBoxLayout>

namespace lattiscope::editor {

NodeInfoPanel::NodeInfoPanel(EditorContext& context, Graph& graph, int64_t nodeId, QWidget* parent)
    : QWidget(parent), context_(context), graphId_(graph.id()), nodeId_(nodeId) {
    auto* layout = new QVBoxLayout(this);
    name_ = addLabelledText(*layout, "Name");
    schema_ = addLabelledText(*layout, "Schema");
    package_ = addLabelledText(*layout, "Schema Package");
    layout->addStretch(1);
    // The name changes on the canvas while the panel shows it.
    settled_ = graph.project().settled().connect([this](const ChangeSet& changes) {
        if (changes.nodes.count({graphId_, nodeId_})) refresh();
    });
    refresh();
}

void NodeInfoPanel::refresh() {
    Graph* graph = context_.project().graph(graphId_);
    Node* node = graph ? graph->node(nodeId_) : nullptr;
    // If the node has been removed, the last text stays shown.
    if (!node) return;
    name_->setText(node->state().name);
    schema_->setText(node->schema().name);
    // A schema without a package shows an empty package row.
    package_->setText(node->schema().package ? node->schema().package->name() : QString());
}

} // namespace lattiscope::editor

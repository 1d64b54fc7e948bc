/*
 * Builds a node's help as escaped rich text from its schema and shows it in a selectable label,
 * which is rebuilt whenever a settled change set names the node. nodeHelpText writes the schema's
 * name and package, the acts-on-world note and the description. It then adds an Inputs list and an
 * Outputs list of data pins, built by pinLines, which uses typeOf for each pin's type.
 */
#include "editor/selection/NodeHelpPanel.h"

#include "core/graph/Graph.h"
#include "core/graph/Node.h"
#include "core/graph/Project.h"
#include "core/schemas/Package.h"
#include "editor/context/EditorContext.h"

#include <QLabel>
#include <QVBoxLayout>

namespace lattiscope::editor {

namespace {

// Meant for data pins only: the casts assume one of the two kinds, and pinLines filters out every
// other kind before calling it.
QString typeOf(const Pin& pin) {
    if (pin.kind() == PinKind::DataInput)
        return static_cast<const DataInput&>(pin).type()->toString();
    return static_cast<const DataOutput&>(pin).type()->toString();
}

// One line per data pin: its name (or id), type and description.
QString pinLines(const Node& node, const std::vector<PinPtr>& pins) {
    QString lines;
    for (const PinPtr& pin : pins) {
        if (pin->kind() != PinKind::DataInput && pin->kind() != PinKind::DataOutput) continue;
        // A pin without a name is listed by its id.
        const QString name = pin->name().isEmpty() ? pin->id() : pin->name();
        const QString about = node.schema().pinDescription(pin->id());
        lines += "<li><b>" + name.toHtmlEscaped() + "</b> <i>" + typeOf(*pin).toHtmlEscaped() +
                 "</i>" + (about.isEmpty() ? QString() : ": " + about.toHtmlEscaped()) + "</li>";
    }
    return lines;
}

} // namespace

QString nodeHelpText(const Node& node) {
    const NodeSchema& schema = node.schema();
    QString text = "<p><b>" + schema.name.toHtmlEscaped() + "</b>";
    if (schema.package) text += " (" + schema.package->name().toHtmlEscaped() + ")";
    text += "</p>";
    if (schema.actsOnWorld) text += "<p><i>Acts on the world: a rehearsal holds it back.</i></p>";
    if (!schema.description.isEmpty()) text += "<p>" + schema.description.toHtmlEscaped() + "</p>";
    // A section is written only when it has data pins, so a node whose outputs are all exec pins
    // gets an Inputs list and no Outputs heading.
    for (const auto& [title, pins] :
         {std::pair{"Inputs", &node.state().inputs}, std::pair{"Outputs", &node.state().outputs}})
        if (QString lines = pinLines(node, *pins); !lines.isEmpty())
            text += QString("<p>") + title + "</p><ul>" + lines + "</ul>";
    return text;
}

NodeHelpPanel::NodeHelpPanel(EditorContext& context, Graph& graph, int64_t nodeId, QWidget* parent)
    : QWidget(parent), context_(context), graphId_(graph.id()), nodeId_(nodeId),
      text_(new QLabel(this)) {
    auto* layout = new QVBoxLayout(this);
    text_->setWordWrap(true);
    // The format is set to rich text so the markup from nodeHelpText is rendered rather than left
    // to Qt's automatic detection.
    text_->setTextFormat(Qt::RichText);
    text_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(text_);
    layout->addStretch(1);
    // Pins that depend on the node's properties change while the panel shows them.
    settled_ = graph.project().settled().connect([this](const ChangeSet& changes) {
        if (changes.nodes.count({graphId_, nodeId_})) refresh();
    });
    refresh();
}

void NodeHelpPanel::refresh() {
    Graph* graph = context_.project().graph(graphId_);
    if (Node* node = graph ? graph->node(nodeId_) : nullptr) text_->setText(nodeHelpText(*node));
}

} // namespace lattiscope::editor

/*
 * Lays out one row per property that the node's schema declares, after a run policy editor for
 * event nodes, and keeps rows_ as the link between widgets and declarations. Editing a row goes
 * through store, which records one history edit on the node. The settled subscription then calls
 * refresh, which rebuilds each drop-down's labels and stored values, selects the entry matching
 * the node's value, and shows or hides resource warnings with their fix buttons. resourceChoices
 * supplies the options for resource rows.
 */
#include "editor/selection/NodePropertiesPanel.h"

#include "core/graph/Graph.h"
#include "core/graph/Project.h"
#include "core/graph/Resource.h"
#include "editor/canvas/CanvasColors.h"
#include "editor/context/EditorContext.h"
#include "editor/interaction/ResourceWarnings.h"
#include "editor/panels/DropDown.h"
#include "editor/panels/ValueEditorSlot.h"
#include "editor/selection/LabelledValue.h"
#include "editor/selection/RunPolicyEditor.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace lattiscope::editor {

// The project's entry is found by comparing addresses, so only the same ResourceType object
// matches. For an entry whose default id is 2, with items A (1) and B (2), the labels are "Default
// (B)", "A", "B" and the values UseDefault, 1, 2.
ResourceChoices resourceChoices(const Project& project, const ResourceType& type) {
    ResourceChoices choices;
    const ResourceEntry* entry = nullptr;
    for (const auto& [entryType, candidate] : project.resources())
        if (entryType.get() == &type) entry = &candidate;
    // Without an entry, both lists stay empty and the drop-down offers nothing.
    if (!entry) return choices;
    const ResourceItem* defaultItem = nullptr;
    for (const auto& item : entry->items)
        if (entry->defaultId && item.id == *entry->defaultId) defaultItem = &item;
    choices.labels << (defaultItem ? "Default (" + defaultItem->name + ")" : "No Items Available");
    choices.values.emplace_back(std::in_place_type<UseDefault>);
    for (const auto& item : entry->items) {
        choices.labels << item.name;
        choices.values.emplace_back(std::in_place_type<Value>, item.id);
    }
    return choices;
}

NodePropertiesPanel::NodePropertiesPanel(EditorContext& context, Graph& graph, int64_t nodeId,
                                         QWidget* parent)
    : QWidget(parent), context_(context), graphId_(graph.id()), nodeId_(nodeId) {
    auto* layout = new QVBoxLayout(this);
    Node* n = node();
    if (n->schema().isEventNode()) {
        runPolicy_ = new RunPolicyEditor(context, graph.id(), nodeId);
        layout->addWidget(runPolicy_);
    }
    const auto& properties = n->schema().properties;
    // With nothing to edit, the panel shows a placeholder and returns before subscribing, so it is
    // never refreshed.
    if (properties.empty() && !runPolicy_) {
        auto* none = new QLabel("Node has no properties");
        none->setAlignment(Qt::AlignCenter);
        none->setStyleSheet("color: grey;");
        layout->addWidget(none);
        return;
    }
    for (const PropertyDecl& decl : properties) {
        Row row;
        row.decl = &decl;
        QString id = decl.id;
        if (decl.kind == PropertyDecl::Kind::Value) {
            row.value =
                new ValueEditorSlot([this, id](Value value) { store(id, std::move(value)); });
            addLabelledField(*layout, decl.name, row.value);
        } else {
            row.choice = new DropDown;
            // The row's index is captured rather than a pointer, because later push_back calls can
            // move rows_ and the index still finds the row. It equals the row's position because
            // the row is pushed at the end of this iteration.
            size_t index = rows_.size();
            row.choice->onChoose = [this, index, id](int chosen) {
                const Row& r = rows_[index];
                // The drop-down's index maps to the value that refresh stored for that entry; an
                // out-of-range index stores nothing.
                if (chosen >= 0 && size_t(chosen) < r.options.size()) store(id, r.options[chosen]);
            };
            addLabelledField(*layout, decl.name, row.choice);
            if (decl.kind == PropertyDecl::Kind::Resource) {
                row.warning = new QLabel;
                row.warning->setWordWrap(true);
                row.warning->setStyleSheet("color: " + colors::kWarning.name() + ";");
                row.fix = new QPushButton;
                row.fix->setObjectName("fix-" + id);
                connect(row.fix, &QPushButton::clicked, this, [this, index] {
                    // A copy: the fix refreshes the rows.
                    std::optional<ResourceWarning> shown = rows_[index].shown;
                    if (Node* n = node(); n && shown)
                        applyResourceFix(context_, n->graph(), nodeId_, *shown);
                });
                layout->addWidget(row.warning);
                layout->addWidget(row.fix, 0, Qt::AlignLeft);
            }
        }
        (row.value ? static_cast<QWidget*>(row.value) : row.choice)
            ->setObjectName("property-" + id);
        rows_.push_back(std::move(row));
    }
    layout->addStretch(1);
    settled_ = graph.project().settled().connect([this](const ChangeSet& changes) {
        // Resources and other project data feed the choices.
        if (changes.nodes.count({graphId_, nodeId_}) || !changes.topics.empty()) refresh();
    });
    refresh();
}

Node* NodePropertiesPanel::node() const {
    Graph* graph = context_.project().graph(graphId_);
    return graph ? graph->node(nodeId_) : nullptr;
}

void NodePropertiesPanel::refresh() {
    Node* n = node();
    if (!n) return;
    if (runPolicy_) runPolicy_->refresh();
    // Warnings are computed once per refresh and shared by every resource row.
    const std::vector<ResourceWarning> warnings = resourceWarnings(context_.project(), *n);
    for (Row& row : rows_) {
        if (row.warning) showWarning(row, warnings);
        const PropertyValue* stored = n->state().properties.find(row.decl->id);
        if (row.value) {
            // Shown only while the node holds a value for the property.
            const Value* held = stored ? std::get_if<Value>(stored) : nullptr;
            row.value->setVisible(held && !held->isAbsent());
            if (held && !held->isAbsent()) row.value->showValue(row.decl->type, *held);
            continue;
        }
        QStringList labels;
        row.options.clear();
        std::optional<int> chosen;
        if (row.decl->kind == PropertyDecl::Kind::Source) {
            // Choosing stores the option's own id; a stored id matches as the node reads it.
            const Value* held = stored ? std::get_if<Value>(stored) : nullptr;
            for (const auto& option : row.decl->source(*n)) {
                // When several options match, the last one is selected.
                if (held && option.matches(*held)) chosen = int(row.options.size());
                labels << option.display;
                row.options.push_back(option.id);
            }
        } else if (row.decl->resource) {
            ResourceChoices choices = resourceChoices(context_.project(), *row.decl->resource);
            labels = choices.labels;
            row.options = choices.values;
            // A stored value that equals no option, such as an item id no longer in the entry,
            // leaves chosen empty; for a resource row, the check below then selects entry 0, the
            // default.
            for (size_t i = 0; i < row.options.size(); ++i)
                if (stored && *stored == row.options[i]) chosen = int(i);
        }
        // A resource property naming no item shows the default.
        if (!chosen && row.decl->kind == PropertyDecl::Kind::Resource && !row.options.empty())
            chosen = 0;
        row.choice->setOptions(labels, chosen);
    }
}

void NodePropertiesPanel::showWarning(Row& row, const std::vector<ResourceWarning>& warnings) {
    auto found = std::find_if(warnings.begin(), warnings.end(), [&](const ResourceWarning& w) {
        return w.propertyId == row.decl->id;
    });
    // Only the first warning for this property is shown. It is kept so that the fix button runs
    // the fix of the warning actually on screen.
    row.shown = found == warnings.end() ? std::nullopt : std::optional(*found);
    row.warning->setVisible(row.shown.has_value());
    // The fix button appears only when the shown warning carries a fix.
    row.fix->setVisible(row.shown && row.shown->fix);
    if (!row.shown) return;
    row.warning->setText("⚠ " + row.shown->text);
    row.fix->setText(row.shown->fixText());
}

void NodePropertiesPanel::store(const QString& propertyId, PropertyValue value) {
    Node* n = node();
    if (!n) return;
    // Each call is one undo step; nothing is recorded when the node is gone.
    context_.history().edit("Set property", [&] { n->setProperty(propertyId, std::move(value)); });
}

} // namespace lattiscope::editor

#pragma once

#include "core/engine/Subscription.h"
#include "core/schemas/Property.h"
#include "editor/interaction/ResourceWarnings.h"

#include <QWidget>

class QLabel;
class QPushButton;
#include <functional>
#include <vector>

namespace lattiscope {
class Graph;
class Node;
class Project;
class ResourceType;
} // namespace lattiscope

namespace lattiscope::editor {

class DropDown;
class EditorContext;
class RunPolicyEditor;
class ValueEditorSlot;

// Editors for a node's properties: a drop-down of options for a source property, a value
// field for a value property, and a drop-down of resource items (the entry's default first)
// for a resource property, with why it gives the node nothing and the one-click way out
// under it; an event node's run policy first. Each change is an undo step and asks for a save.
class NodePropertiesPanel : public QWidget {
public:
    NodePropertiesPanel(EditorContext& context, Graph& graph, int64_t nodeId,
                        QWidget* parent = nullptr);

private:
    struct Row {
        const PropertyDecl* decl;
        DropDown* choice = nullptr;
        ValueEditorSlot* value = nullptr;
        std::vector<PropertyValue> options; // what each drop-down entry stores
        QLabel* warning = nullptr;          // resource properties
        QPushButton* fix = nullptr;
        std::optional<ResourceWarning> shown; // the warning shown, whose fix the button runs
    };
    Node* node() const;
    void refresh();
    void showWarning(Row& row, const std::vector<ResourceWarning>& warnings);
    void store(const QString& propertyId, PropertyValue value);

    EditorContext& context_;
    int64_t graphId_, nodeId_;
    std::vector<Row> rows_;
    RunPolicyEditor* runPolicy_ = nullptr; // event nodes'
    Subscription settled_;
};

// The labels and stored values a resource property offers: first the entry's default item
// ("Default (name)", or "No Items Available" when it names no item), then every item; none
// when the project has no entry for the resource type.
struct ResourceChoices {
    QStringList labels;
    std::vector<PropertyValue> values;
};
ResourceChoices resourceChoices(const Project& project, const ResourceType& type);

} // namespace lattiscope::editor

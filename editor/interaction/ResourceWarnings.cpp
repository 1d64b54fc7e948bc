/*
 * Finds the resource properties of a node that resolve to nothing in the project, and applies the
 * single-source fix for them. resourceWarnings treats an unset property as UseDefault and asks the
 * Project to resolve it. For each failure it words the warning by whether the stored choice still
 * names an existing item. A fix is offered only when the resource type lists exactly one source.
 * applyResourceFix reuses or creates the item for that source inside one data edit, makes it the
 * default when the default resolves to nothing, and points the property at it.
 */
#include "editor/interaction/ResourceWarnings.h"

#include "core/graph/Graph.h"
#include "core/graph/Project.h"
#include "editor/context/EditorContext.h"

namespace lattiscope::editor {

namespace {

const ResourceItem* itemOf(const ResourceEntry& entry, std::optional<int64_t> id) {
    for (const ResourceItem& item : entry.items)
        if (id && item.id == *id) return &item;
    return nullptr;
}

// The item the stored choice names, when it exists.
const ResourceItem* chosenItem(const Project& project, const ResourceType& type,
                               const PropertyValue& stored) {
    const ResourceEntry* entry = const_cast<Project&>(project).resourceEntry(type);
    if (!entry) return nullptr;
    if (std::holds_alternative<UseDefault>(stored)) return itemOf(*entry, entry->defaultId);
    const Value& id = std::get<Value>(stored);
    // A stored value that is not a number names no item.
    return id.isNumber() ? itemOf(*entry, id.toInt()) : nullptr;
}

} // namespace

std::vector<ResourceWarning> resourceWarnings(const Project& project, const Node& node) {
    std::vector<ResourceWarning> warnings;
    for (const PropertyDecl& property : node.schema().properties) {
        if (property.kind != PropertyDecl::Kind::Resource || !property.resource) continue;
        const ResourceType& type = *property.resource;
        const PropertyValue* found = node.state().properties.find(property.id);
        const PropertyValue stored = found ? *found : PropertyValue(UseDefault{});
        if (project.resolveResource(type, stored).isSome()) continue;
        ResourceWarning warning{property.id, "No " + type.name + " chosen", std::nullopt};
        // The text starts as "No <type> chosen". If the stored choice still names an existing item
        // that does not resolve, it becomes "<type> \"<item>\" is not available".
        if (const ResourceItem* item = chosenItem(project, type, stored))
            warning.text = type.name + " \"" + item->name + "\" is not available";
        // sources is an optional callback. With zero or several sources the warning carries no
        // fix.
        if (type.sources)
            if (std::vector<ResourceSource> sources = type.sources(); sources.size() == 1)
                warning.fix = {sources.front().id, sources.front().display};
        warnings.push_back(std::move(warning));
    }
    return warnings;
}

void applyResourceFix(EditorContext& context, Graph& graph, int64_t nodeId,
                      const ResourceWarning& warning) {
    Node* node = graph.node(nodeId);
    const PropertyDecl* property = node ? node->schema().property(warning.propertyId) : nullptr;
    if (!property || !property->resource || !warning.fix) return;
    const std::shared_ptr<const ResourceType>& type = property->resource;
    const ResourceWarning::Fix& source = *warning.fix;
    context.history().editData(warning.fixText(), [&] {
        Project& project = context.project();
        std::optional<int64_t> id;
        if (const ResourceEntry* entry = project.resourceEntry(*type))
            for (const ResourceItem& item : entry->items)
                if (item.sourceId == source.sourceId) id = item.id;
        if (!id) {
            ResourceItem& made = project.createResource(type, source.display);
            made.sourceId = source.sourceId;
            id = made.id;
        }
        // The default is only replaced when it currently resolves to nothing. A default that
        // already works is left alone.
        if (project.resolveResource(*type, UseDefault{}).isNone())
            project.setResourceDefault(*type, id);
        project.resourceChanged(*type);
        // Checked after a possible setResourceDefault. If the item is the default, the property
        // stores UseDefault and follows the default; otherwise it stores the item's id as a Value.
        const bool isDefault = project.resourceEntry(*type)->defaultId == id;
        node->setProperty(property->id,
                          isDefault ? PropertyValue(UseDefault{}) : PropertyValue(Value(*id)));
    });
}

} // namespace lattiscope::editor

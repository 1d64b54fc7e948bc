/*
 * Lists, as readable phrases, every project variable, graph variable, custom struct field and
 * custom event field whose type names a given custom struct, matching definitions by pointer.
 */
#include "core/graph/StructUsers.h"

#include "core/graph/CustomEvent.h"
#include "core/graph/CustomStruct.h"
#include "core/graph/Graph.h"
#include "core/graph/Project.h"
#include "core/graph/Variable.h"

namespace lattiscope {

namespace {
// Whether the type is the struct, or holds it in an option, list or map.
bool namesStruct(const TypePtr& type, const Struct* def) {
    // A null type names nothing. Otherwise the walk recurses into an option's inner type, a list's
    // item type and a map's value type, but not into a map's key type or into another struct's
    // fields.
    if (!type) return false;
    switch (type->kind()) {
    case TypeKind::Struct:
        return static_cast<const StructType&>(*type).structDef().get() == def;
    case TypeKind::Option:
        return namesStruct(static_cast<const OptionType&>(*type).inner(), def);
    case TypeKind::List:
        return namesStruct(static_cast<const ListType&>(*type).item(), def);
    case TypeKind::Map:
        return namesStruct(static_cast<const MapType&>(*type).value(), def);
    default:
        return false;
    }
}
} // namespace

QStringList customStructUsers(const Project& project, int64_t id) {
    const CustomStructPtr def = project.customStruct(id);
    // An unknown id gives an empty list, the same result as a struct that nothing uses.
    if (!def) return {};
    QStringList users;
    for (const auto& variable : project.variables())
        if (namesStruct(variable->type(), def.get())) users << "the variable " + variable->name();
    for (const auto& [graphId, graph] : project.graphs())
        for (const auto& variable : graph->variables())
            if (namesStruct(variable->type(), def.get()))
                users << "the variable " + variable->name() + " of " + graph->name();
    // This loop also visits the struct itself, so a field of its own type lists it as a user.
    for (const auto& [otherId, other] : project.customStructs())
        for (const StructField& field : other->fields())
            if (namesStruct(field.type, def.get()))
                users << "the field " + field.name + " of " + other->name();
    for (const auto& [eventId, event] : project.customEvents())
        for (const CustomEventField& field : event->fields())
            if (namesStruct(field.type, def.get()))
                users << "the field " + field.name + " of the event " + event->name();
    return users;
}

} // namespace lattiscope

/*
 * Captures the project's data as records: custom structs and events, resources, project variables,
 * and each graph's name and variables. It also writes such a snapshot back into a live project,
 * changing only what differs. Types are kept both in stored form and as held types, so a stored
 * form that no longer reads falls back to the held one. Restoring runs under one Change and works
 * in order: structs first, then events, resources and variables, and last the removal of types the
 * snapshot lacks. Graphs are never created or deleted; only those present on both sides are
 * updated.
 */
#include "core/graph/ProjectData.h"

#include "core/file/ProjectRestore.h"
#include "core/values/Error.h"
#include "core/values/ValueJson.h"

#include <algorithm>

namespace lattiscope {

namespace {

using VariableRecord = ProjectData::VariableRecord;
using FieldRecord = ProjectData::FieldRecord;
using CustomTypeRecord = ProjectData::CustomTypeRecord;

// Each record keeps the variable's stored type, its value as JSON for that type, and the type
// itself as a fallback.
std::vector<VariableRecord> variableRecords(const std::vector<std::unique_ptr<Variable>>& list) {
    std::vector<VariableRecord> records;
    for (const auto& v : list)
        records.push_back({v->id(),
                           v->name(),
                           v->type()->serialize(),
                           valueToJson(v->value(), v->type()),
                           {v->type()}});
    return records;
}

// Struct field ids are already strings; event field ids are numbers and are turned into strings,
// so both kinds share one record shape.
CustomTypeRecord structRecord(const CustomStruct& s) {
    CustomTypeRecord record{s.id(), s.name(), {}, s.fieldIdCounter()};
    for (const auto& f : s.fields())
        record.fields.push_back({f.id, f.name, f.type->serialize(), {f.type}});
    return record;
}

CustomTypeRecord eventRecord(const CustomEvent& e) {
    CustomTypeRecord record{e.id(), e.name(), {}, e.fieldIdCounter()};
    // restoreEvents turns these back with toLongLong.
    for (const auto& f : e.fields())
        record.fields.push_back({QString::number(f.id), f.name, f.type->serialize(), {f.type}});
    return record;
}

// The recorded type, read again; the type held when its stored form no longer reads.
TypePtr typeOf(const boost::json::value& stored, const ProjectData::HeldType& held,
               const DefinitionLookup& lookup) {
    // Only Error is caught, and it is rethrown when no held type exists.
    try {
        return deserializeType(stored, lookup);
    } catch (const Error&) {
        if (!held.type) throw;
        return held.type;
    }
}

// Whether the fields have the very types: the same stored form may name another struct, one
// deleted since and made again.
template <typename Field>
bool sameTypes(const std::vector<Field>& now, const std::vector<Field>& wanted) {
    // The four-iterator std::equal returns false when the lists differ in length.
    return std::equal(now.begin(), now.end(), wanted.begin(), wanted.end(),
                      [](const Field& a, const Field& b) { return a.type->eq(*b.type); });
}

// A variable put back at its place in the list: the project's, or a graph's.
Variable& putBack(Project& project, const VariableRecord& record, TypePtr type, Value value,
                  size_t at) {
    // Project variables are reached through ProjectRestore, and graph variables through the
    // graph's own insertVariable.
    return ProjectRestore(project).insertVariable(record.id, record.name, std::move(type),
                                                  std::move(value), at);
}
Variable& putBack(Graph& graph, const VariableRecord& record, TypePtr type, Value value,
                  size_t at) {
    return graph.insertVariable(record.id, record.name, std::move(type), std::move(value), at);
}

// Variables of a project or a graph, in the records' order.
template <typename Owner>
void restoreVariables(Owner& owner, const std::vector<VariableRecord>& records,
                      const DefinitionLookup& lookup) {
    // Ids that no record lists are collected first and removed after the walk, because removing
    // changes the list being walked.
    std::vector<int64_t> extra;
    for (const auto& v : owner.variables())
        if (std::none_of(records.begin(), records.end(),
                         [&](const VariableRecord& r) { return r.id == v->id(); }))
            extra.push_back(v->id());
    // Gone first, so the variables that come back find their places.
    for (int64_t id : extra)
        owner.removeVariable(id);
    // Index i is the record's place, e.g. records A,B,C over variables A,C,D: D is removed, and B
    // is inserted at 1, giving A,B,C.
    for (size_t i = 0; i < records.size(); ++i) {
        const VariableRecord& record = records[i];
        TypePtr type = typeOf(record.type, record.held, lookup);
        Value value = valueFromJson(record.value, type, Misfit::Repair);
        Variable* v = owner.variable(record.id);
        if (!v) {
            putBack(owner, record, std::move(type), std::move(value), i);
            continue;
        }
        // Existing variables are updated only where they differ: the name, then either the type
        // together with the value, or only the value when its JSON differs.
        if (v->name() != record.name) v->rename(record.name);
        // The same stored form may name another struct: one deleted since and made again.
        if (!v->type()->eq(*type))
            v->setType(std::move(type), std::move(value));
        else if (valueToJson(v->value(), v->type()) != record.value)
            v->setValue(std::move(value));
    }
}

// Ids are collected before removing because remove erases from the very map being iterated.
template <typename Items, typename Remove>
void removeMissing(const Items& items, const std::vector<CustomTypeRecord>& records,
                   const Remove& remove) {
    std::vector<int64_t> extra;
    for (const auto& item : items)
        if (std::none_of(records.begin(), records.end(),
                         [&](const CustomTypeRecord& r) { return r.id == item.first; }))
            extra.push_back(item.first);
    for (int64_t id : extra)
        remove(id);
}

void restoreStructs(Project& project, const std::vector<CustomTypeRecord>& records) {
    // Every struct exists before any field type is read: fields may name structs made here.
    for (const auto& record : records)
        if (!project.customStruct(record.id))
            ProjectRestore(project).insertCustomStruct(record.id, record.name);
    for (const auto& record : records) {
        // Every record's struct exists now, because the first loop inserted any that were missing.
        CustomStruct& s = *project.customStruct(record.id);
        if (s.name() != record.name) s.rename(record.name);
        std::vector<StructField> fields;
        for (const auto& f : record.fields)
            fields.push_back({f.id, f.name, typeOf(f.type, f.held, project.getType())});
        // An unchanged struct is left untouched. structRecord compares stored forms, so sameTypes
        // is also needed to catch a struct made again under the same id.
        if (structRecord(s) == record && sameTypes(s.fields(), fields)) continue;
        // Replaces the fields and the field id counter together.
        s.restore(std::move(fields), record.fieldIdCounter);
    }
}

void restoreEvents(Project& project, const std::vector<CustomTypeRecord>& records) {
    for (const auto& record : records) {
        CustomEvent* e = project.customEvent(record.id);
        // A missing event is inserted under its recorded id before its fields are compared.
        if (!e) e = &ProjectRestore(project).insertCustomEvent(record.id, record.name);
        if (e->name() != record.name) e->rename(record.name);
        std::vector<CustomEventField> fields;
        for (const auto& f : record.fields)
            fields.push_back(
                {f.id.toLongLong(), f.name, typeOf(f.type, f.held, project.getType())});
        if (eventRecord(*e) == record && sameTypes(e->fields(), fields)) continue;
        e->restore(std::move(fields), record.fieldIdCounter);
    }
}

} // namespace

// Structs, events and graphs come out in id order, because they are read from maps. Resource
// entries are copied whole.
ProjectData captureProjectData(const Project& project) {
    ProjectData data;
    for (const auto& [id, s] : project.customStructs())
        data.structs.push_back(structRecord(*s));
    for (const auto& [id, e] : project.customEvents())
        data.events.push_back(eventRecord(*e));
    data.resources = project.resources();
    data.variables = variableRecords(project.variables());
    for (const auto& [id, graph] : project.graphs())
        data.graphs[id] = {graph->name(), variableRecords(graph->variables())};
    return data;
}

void restoreProjectData(Project& project, const ProjectData& data) {
    // One Change covers the whole restore, so settling happens once, when it ends.
    auto change = project.change();
    restoreStructs(project, data.structs);
    restoreEvents(project, data.events);
    // Resources are compared as a whole and replaced only when they differ.
    if (project.resources() != data.resources)
        ProjectRestore(project).replaceResources(data.resources);
    restoreVariables(project, data.variables, project.getType());
    for (const auto& [id, record] : data.graphs) {
        Graph* graph = project.graph(id);
        // A graph that no longer exists is skipped.
        if (!graph) continue;
        if (graph->name() != record.name) graph->rename(record.name);
        restoreVariables(*graph, record.variables, project.getType());
    }
    // Types go last, once no variable of this data uses them.
    removeMissing(project.customStructs(), data.structs,
                  [&](int64_t id) { project.deleteCustomStruct(id); });
    removeMissing(project.customEvents(), data.events,
                  [&](int64_t id) { project.deleteCustomEvent(id); });
}

} // namespace lattiscope

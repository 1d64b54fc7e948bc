#pragma once

#include "core/graph/Project.h"

#include <boost/json/value.hpp>
#include <map>
#include <vector>

namespace lattiscope {

// The project's data as the panels edit it, apart from the graphs' nodes: custom types,
// resources, variables and graph names. Types and values are kept in their stored form, so a
// memento shares no list with a live variable; a type is held besides, for the struct a
// variable or field still holds after it was deleted.
struct ProjectData {
    // The type itself, for when its stored form no longer reads: a struct it names was
    // deleted since, while a variable or field still holds it. No part of a record's equality.
    struct HeldType {
        TypePtr type;
        bool operator==(const HeldType&) const { return true; }
    };
    struct VariableRecord {
        int64_t id;
        QString name;
        boost::json::value type, value;
        HeldType held;
        bool operator==(const VariableRecord&) const = default;
    };
    struct FieldRecord {
        QString id; // a struct field's id, or an event field's id as decimal text
        QString name;
        boost::json::value type;
        HeldType held;
        bool operator==(const FieldRecord&) const = default;
    };
    struct CustomTypeRecord {
        int64_t id;
        QString name;
        std::vector<FieldRecord> fields;
        int64_t fieldIdCounter;
        bool operator==(const CustomTypeRecord&) const = default;
    };
    struct GraphRecord {
        QString name;
        std::vector<VariableRecord> variables;
        bool operator==(const GraphRecord&) const = default;
    };

    std::vector<CustomTypeRecord> structs, events;
    Project::ResourceEntries resources;
    std::vector<VariableRecord> variables;
    std::map<int64_t, GraphRecord> graphs;
    bool operator==(const ProjectData&) const = default;
};

ProjectData captureProjectData(const Project& project);

// Puts the data back in place: items that differ are changed, missing ones are made again with
// their ids and in their places, extra ones are deleted. Graphs are neither made nor deleted
// here; those the data names are renamed and get their variables back.
void restoreProjectData(Project& project, const ProjectData& data);

} // namespace lattiscope

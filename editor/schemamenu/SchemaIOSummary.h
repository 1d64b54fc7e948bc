#pragma once

#include "core/values/Type.h"

#include <QString>
#include <optional>
#include <vector>

namespace lattiscope {
struct NodeSchema;
}

namespace lattiscope::editor {

// A data type as the schema menu compares it: "string", "int", "float", "bool", "wildcard",
// or a package's "struct" or "enum" named by package and name.
struct SummaryType {
    QString kind;
    QString package, name; // struct and enum only
    bool operator==(const SummaryType&) const = default;
};

// Lists, maps, options and the project's own structs cannot be summarised. A wildcard is
// "wildcard" even when it has a bound value.
std::optional<SummaryType> summarizeType(const TypePtr& type);
bool summaryTypesCompatible(const SummaryType& a, const SummaryType& b);

struct SummaryPin {
    QString id, name;
    QString variant;                 // "exec", "data" or "scope"
    std::optional<SummaryType> type; // data pins
};

// A schema's pins as a throw-away node of it makes them, with default properties. A
// failure while making them keeps the pins made before it.
struct SchemaIOSummary {
    std::vector<SummaryPin> inputs, outputs;
};
SchemaIOSummary summarizeSchema(const NodeSchema& schema);

} // namespace lattiscope::editor

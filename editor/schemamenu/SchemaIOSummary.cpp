/*
 * Reduces types and pins to plain summaries that the schema menu can compare. summarizeSchema
 * makes a node of the schema in a scratch project and summarises its input and output pins in
 * order. It drops data pins whose type has no summary. summarizeType gives a kind string, plus a
 * package and a name for package structs and enums. summaryTypesCompatible lets a wildcard on
 * either side match anything.
 */
#include "editor/schemamenu/SchemaIOSummary.h"

#include "core/graph/Node.h"
#include "core/graph/Project.h"
#include "core/values/TypeDefinitions.h"

namespace lattiscope::editor {

std::optional<SummaryType> summarizeType(const TypePtr& type) {
    if (!type) return std::nullopt;
    switch (type->kind()) {
    case TypeKind::String:
        return SummaryType{"string", {}, {}};
    case TypeKind::Int:
        return SummaryType{"int", {}, {}};
    case TypeKind::Float:
        return SummaryType{"float", {}, {}};
    case TypeKind::Bool:
        return SummaryType{"bool", {}, {}};
    case TypeKind::Wildcard:
        return SummaryType{"wildcard", {}, {}};
    case TypeKind::Struct: {
        const auto& def = static_cast<const StructType&>(*type).structDef();
        // A struct whose origin is not a package gets no summary, so a data pin of that type is
        // left out of the schema's summary.
        if (def->source().origin != TypeSource::Origin::Package) return std::nullopt;
        return SummaryType{"struct", def->source().package, def->name()};
    }
    case TypeKind::Enum: {
        const auto& def = static_cast<const EnumType&>(*type).enumDef();
        if (def->source().origin != TypeSource::Origin::Package) return std::nullopt;
        return SummaryType{"enum", def->source().package, def->name()};
    }
    default:
        return std::nullopt;
    }
}

bool summaryTypesCompatible(const SummaryType& a, const SummaryType& b) {
    // Otherwise kind, package and name must all be equal: "int" matches "int" but not "float".
    return a.kind == "wildcard" || b.kind == "wildcard" || a == b;
}

namespace {

std::optional<SummaryPin> summarizePin(const Pin& pin) {
    switch (pin.kind()) {
    case PinKind::ExecInput:
    case PinKind::ExecOutput:
        return SummaryPin{pin.id(), pin.name(), "exec", std::nullopt};
    case PinKind::ScopeInput:
    case PinKind::ScopeOutput:
        return SummaryPin{pin.id(), pin.name(), "scope", std::nullopt};
    case PinKind::DataInput:
    case PinKind::DataOutput: {
        TypePtr type = pin.kind() == PinKind::DataInput ? pinAs<DataInput>(&pin)->type()
                                                        : pinAs<DataOutput>(&pin)->type();
        auto summary = summarizeType(type);
        if (!summary) return std::nullopt;
        return SummaryPin{pin.id(), pin.name(), "data", summary};
    }
    }
    // Reached only for a pin kind outside the cases listed above.
    return std::nullopt;
}

} // namespace

SchemaIOSummary summarizeSchema(const NodeSchema& schema) {
    // A project of its own: the node binds to nothing and changes nothing the user has.
    Project scratch;
    Graph& graph = scratch.createGraph();
    Node* node = graph.createNode(schema, {0, 0});
    SchemaIOSummary summary;
    // If the schema cannot be made into a node, the summary comes back with no pins.
    if (!node) return summary;
    for (const auto& pin : node->state().inputs)
        if (auto entry = summarizePin(*pin)) summary.inputs.push_back(*entry);
    for (const auto& pin : node->state().outputs)
        if (auto entry = summarizePin(*pin)) summary.outputs.push_back(*entry);
    return summary;
}

} // namespace lattiscope::editor

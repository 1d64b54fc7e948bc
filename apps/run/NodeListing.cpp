/*
 * Builds the node reference for every package the core has, as Markdown-like text or as JSON. For
 * each package, nodesOf creates a throwaway graph, builds one node of each schema in it to read
 * its data pins, and then deletes the graph. listNodes renders each node both ways and returns the
 * format asked for. The project is changed while this runs, because a graph is added and removed
 * for each package.
 */
#include "apps/run/NodeListing.h"

#include "core/engine/Core.h"
#include "core/graph/Graph.h"
#include "core/graph/Node.h"
#include "core/graph/Project.h"
#include "core/schemas/Package.h"
#include "core/values/JsonWriter.h"

#include <boost/json.hpp>

namespace lattiscope {

namespace {

namespace bj = boost::json;

struct PinEntry {
    QString id, name, type, description;
};

struct NodeEntry {
    const NodeSchema* schema;
    std::vector<PinEntry> inputs, outputs;
};

// Only data inputs and outputs are listed; pins of other kinds leave type empty and are skipped,
// and each description is looked up on the schema by pin id.
std::vector<PinEntry> dataPins(const NodeSchema& schema, const std::vector<PinPtr>& pins) {
    std::vector<PinEntry> entries;
    for (const PinPtr& pin : pins) {
        TypePtr type;
        if (pin->kind() == PinKind::DataInput) type = static_cast<DataInput&>(*pin).type();
        if (pin->kind() == PinKind::DataOutput) type = static_cast<DataOutput&>(*pin).type();
        if (type)
            entries.push_back(
                {pin->id(), pin->name(), type->toString(), schema.pinDescription(pin->id())});
    }
    return entries;
}

// Pins are read off a node of each schema, built in a graph of its own that is removed again.
std::vector<NodeEntry> nodesOf(Core& core, const Package& package) {
    Graph& graph = core.project().createGraph();
    std::vector<NodeEntry> entries;
    for (const auto& schema : package.schemas()) {
        NodeEntry entry{schema.get(), {}, {}};
        // A schema whose node cannot be built is still listed, with no pins.
        if (Node* node = graph.createNode(*schema, {0, 0})) {
            entry.inputs = dataPins(*schema, node->state().inputs);
            entry.outputs = dataPins(*schema, node->state().outputs);
        }
        entries.push_back(std::move(entry));
    }
    // Deleted only after every schema is read, so one graph serves the whole package.
    core.project().deleteGraph(graph.id());
    return entries;
}

bj::string text(const QString& s) {
    return bj::string(s.toStdString());
}

bj::array pinsJson(const std::vector<PinEntry>& pins) {
    bj::array out;
    for (const PinEntry& pin : pins)
        out.push_back(bj::object{{"id", text(pin.id)},
                                 {"name", text(pin.name)},
                                 {"type", text(pin.type)},
                                 {"description", text(pin.description)}});
    return out;
}

QString pinsText(const char* side, const std::vector<PinEntry>& pins) {
    QString out;
    for (const PinEntry& pin : pins)
        out += QString("    %1 %2 (%3)%4\n")
                   .arg(side, pin.name.isEmpty() ? pin.id : pin.name, pin.type,
                        pin.description.isEmpty() ? QString() : ": " + pin.description);
    return out;
}

} // namespace

QString listNodes(Core& core, ListingFormat format) {
    bj::array packages;
    QString listing;
    // Both the text and the JSON are built on every call, and only one of them is returned.
    for (const auto& package : core.packages()) {
        bj::array nodes;
        listing += "## " + package->name() + "\n\n";
        for (const NodeEntry& node : nodesOf(core, *package)) {
            const NodeSchema& schema = *node.schema;
            nodes.push_back(bj::object{{"id", text(schema.name)},
                                       {"name", text(schema.name)},
                                       {"description", text(schema.description)},
                                       {"actsOnWorld", schema.actsOnWorld},
                                       {"inputs", pinsJson(node.inputs)},
                                       {"outputs", pinsJson(node.outputs)}});
            listing += "### " + schema.name + (schema.actsOnWorld ? " (acts on the world)" : "") +
                       "\n\n" + schema.description + "\n\n";
            // A node with no data pins gets no code block.
            if (!node.inputs.empty() || !node.outputs.empty())
                listing += "```\n" + pinsText("in ", node.inputs) + pinsText("out", node.outputs) +
                           "```\n\n";
        }
        packages.push_back(bj::object{{"package", text(package->name())}, {"nodes", nodes}});
    }
    // The JSON is indented and ends with a newline; the text ends with the blank line after the
    // last node.
    if (format == ListingFormat::Json)
        return QString::fromStdString(writeJson(packages, JsonStyle::Indented)) + "\n";
    return listing;
}

} // namespace lattiscope

#pragma once

#include "core/graph/Pin.h"
#include "core/schemas/NodeSchema.h"
#include "core/schemas/Property.h"
#include "core/values/Type.h"

#include <functional>
#include <optional>
#include <vector>

namespace lattiscope {

// One data pin of a node whose pins never change.
struct PinSpec {
    QString id;
    TypePtr type;
    QString name = {};
    // What the pin carries, in a few words.
    QString description = {};
    // An input's offered values while the user edits it, fetched for the node (the scenes
    // of the instance it chose).
    std::function<SuggestionsFn(Node& node)> suggestions = {};
    // The value a new input starts with; a rebuild keeps the pin and the value it had.
    std::optional<Value> initial = std::nullopt;
};

using Values = std::vector<Value>;
// Computes a node's outputs, in pin order, from its inputs, in pin order.
using ComputeFn = std::function<Values(const Values& inputs)>;

// A node kind with fixed data pins that computes its outputs from its inputs: "pure" nodes
// (evaluated on demand) and "exec" nodes (run in the chain) share this shape.
NodeSchema fixedNode(QString name, SchemaKind kind, std::vector<PinSpec> inputs,
                     std::vector<PinSpec> outputs, ComputeFn compute);

inline NodeSchema pureNode(QString name, std::vector<PinSpec> inputs, std::vector<PinSpec> outputs,
                           ComputeFn compute) {
    return fixedNode(std::move(name), SchemaKind::Pure, std::move(inputs), std::move(outputs),
                     std::move(compute));
}

inline NodeSchema execNode(QString name, std::vector<PinSpec> inputs, std::vector<PinSpec> outputs,
                           ComputeFn compute) {
    return fixedNode(std::move(name), SchemaKind::Exec, std::move(inputs), std::move(outputs),
                     std::move(compute));
}

// An exec node whose work waits (a request to a service): it computes its outputs from its
// inputs asynchronously, and the chain goes on once they are set. A failure (an exception)
// fails the run with its message. Packages declare many such nodes from one table:
//
//     for (const Request& r : kRequests)
//         package.createSchema(asyncExecNode(r.name, r.inputs, r.outputs,
//                                            [&client, r](Values in) {
//                                                return client.call(r.path, in);
//                                            }));
using AsyncComputeFn = std::function<Task<Values>(Values inputs)>;
NodeSchema asyncExecNode(QString name, std::vector<PinSpec> inputs, std::vector<PinSpec> outputs,
                         AsyncComputeFn compute);

// Which instance or account a node works with: its property, and the check that fails the
// run ("No OBS instance available!") before the inputs are read.
struct NodeChoice {
    PropertyDecl property;
    std::function<void(const Value& chosen)> check = {};
};

// The same, working with what the node's choice property chose.
using ChosenComputeFn = std::function<Task<Values>(const Value& chosen, Values inputs)>;
NodeSchema asyncExecNode(QString name, NodeChoice choice, std::vector<PinSpec> inputs,
                         std::vector<PinSpec> outputs, ChosenComputeFn compute);
// The same for work that may leave outputs unset (an answer without the item asked for): it
// gives the outputs it sets by pin id.
using ChosenRecordFn = std::function<Task<Record>(const Value& chosen, Values inputs)>;
NodeSchema asyncExecNode(QString name, NodeChoice choice, std::vector<PinSpec> inputs,
                         std::vector<PinSpec> outputs, ChosenRecordFn compute);

// A node that runs for each package event of that name, as services raise them: each output
// is set from the member of the same id of the event's data record (`read` makes that record
// when the data has another shape), then the chain after its exec output "exec" runs.
using EventRecordFn = std::function<Record(const Value& data)>;
NodeSchema eventNode(QString name, QString event, std::vector<PinSpec> outputs,
                     EventRecordFn read = {});

// A package event declared once, for where the package raises it and for its node: its name
// and the members of its data record (the node's outputs).
struct PackageEvent {
    QString name;
    std::vector<PinSpec> members;
    // The event's data: the members' values, in their order.
    Record record(Values values) const;
};
NodeSchema eventNode(QString name, const PackageEvent& event);

// A node that runs for each event heard on what its property chose (an instance's session,
// an account): `listen` binds a listener as the node is built, none while nothing usable is
// chosen; each output is set from the member of the same id of the record it emits (`read`
// makes that record when it emits another shape, such as the JSON text of a peer's event).
using ChosenListenFn = std::function<Subscription(const Value& chosen, EmitFn emit)>;
NodeSchema chosenEventNode(QString name, PropertyDecl choice, std::vector<PinSpec> outputs,
                           ChosenListenFn listen, EventRecordFn read = {});
// The same for a listener that depends on several properties (a chat channel and the account
// that hears it), given their values in the order of `choices`.
using ChoicesListenFn = std::function<Subscription(const Values& chosen, EmitFn emit)>;
NodeSchema chosenEventNode(QString name, std::vector<PropertyDecl> choices,
                           std::vector<PinSpec> outputs, ChoicesListenFn listen,
                           EventRecordFn read = {});

} // namespace lattiscope

/*
 * Builds NodeSchema values for common node shapes. fixedPinsSchema supplies the name, kind, pin
 * descriptions and a createIO that makes the declared data pins in order and returns them as
 * FixedPins. fixedNode, asyncExecNode and chosenExecNode each add a run that reads the inputs in
 * pin order, computes, and writes the outputs by position or by id. Event helpers build an "exec"
 * output plus data outputs (EventPins), and a run that copies the members of the event's record
 * onto outputs with the same id before continuing along "exec". chosenEventNode also builds a
 * listener from the node's current property values.
 */
#include "core/schemas/SchemaHelpers.h"

#include "core/engine/ExecutionContext.h"
#include "core/graph/Node.h"

namespace lattiscope {

namespace {

// The custom part that fixed-pin createIO returns; runs read it with nodeIO<FixedPins>, with pins
// in declaration order.
struct FixedPins {
    std::vector<DataInput*> inputs;
    std::vector<DataOutput*> outputs;
};

// Whether this build makes the input anew (a rebuild keeps the old pin and its value).
bool isNewInput(const IOBuilder& io, const QString& id) {
    // On a first build every input is new. Otherwise an input is new only if no previous input has
    // the same id, whatever its type.
    if (!io.previous()) return true;
    const auto& before = io.previous()->inputs();
    return std::none_of(before.begin(), before.end(),
                        [&](const PinPtr& p) { return p->id() == id; });
}

void describePins(NodeSchema& s, const std::vector<PinSpec>& pins) {
    // A spec with an empty description adds no entry, so pinDescription returns empty for it.
    for (const PinSpec& pin : pins)
        if (!pin.description.isEmpty()) s.pinDescriptions[pin.id] = pin.description;
}

// The schema's name, kind and fixed pins; the caller adds how it runs.
NodeSchema fixedPinsSchema(QString name, SchemaKind kind, std::vector<PinSpec> inputs,
                           std::vector<PinSpec> outputs) {
    NodeSchema s;
    s.name = std::move(name);
    s.kind = kind;
    describePins(s, inputs);
    describePins(s, outputs);
    s.createIO = [inputs = std::move(inputs), outputs = std::move(outputs)](IOContext& ctx) {
        FixedPins pins;
        for (const auto& in : inputs) {
            // The initial value goes only to an input this build creates, so a rebuild keeps a
            // default the user edited.
            bool made = isNewInput(ctx.io(), in.id);
            DataInput* pin = ctx.io().dataInput(
                in.id, in.type, in.name, in.suggestions ? in.suggestions(ctx.node()) : nullptr);
            if (made && in.initial) pin->setDefaultValue(*in.initial);
            pins.inputs.push_back(pin);
        }
        for (const auto& out : outputs)
            pins.outputs.push_back(ctx.io().dataOutput(out.id, out.type, out.name));
        return std::any(std::move(pins));
    };
    return s;
}

using EventPins = std::vector<DataOutput*>;

// An event node's pins: "exec", then its data outputs.
std::function<std::any(IOContext&)> eventPins(std::vector<PinSpec> outputs) {
    return [outputs = std::move(outputs)](IOContext& ctx) {
        // Made before the data outputs, and it is the pin runEvent continues along.
        ctx.io().execOutput("exec");
        EventPins pins;
        for (const auto& out : outputs)
            pins.push_back(ctx.io().dataOutput(out.id, out.type, out.name));
        return std::any(std::move(pins));
    };
}

// Sets each output from the member of the same id of the event's record, then goes on.
Task<void> runEvent(RunArgs& args, std::vector<DataOutput*> pins, const Record* data) {
    // A null record sets nothing. Members with no output of their id are ignored, outputs with no
    // member keep no value, and the chain still continues.
    for (size_t i = 0; data && i < pins.size(); ++i)
        if (const Value* member = data->find(pins[i]->id())) args.ctx.setOutput(pins[i], *member);
    co_await args.ctx.exec("exec");
}

Values readInputs(RunArgs& args, const FixedPins& pins) {
    Values in;
    in.reserve(pins.inputs.size());
    for (auto* pin : pins.inputs)
        in.push_back(args.ctx.getInput(pin));
    return in;
}

void writeOutputs(RunArgs& args, const FixedPins& pins, Values out) {
    // The shorter list sets the bound: 3 values for 2 outputs set both outputs and drop the third
    // value, and 1 value leaves the second output unset.
    for (size_t i = 0; i < out.size() && i < pins.outputs.size(); ++i)
        args.ctx.setOutput(pins.outputs[i], std::move(out[i]));
}

// Outputs the record leaves out keep no value.
void writeOutputs(RunArgs& args, const FixedPins& pins, const Record& out) {
    for (DataOutput* pin : pins.outputs)
        if (const Value* value = out.find(pin->id())) args.ctx.setOutput(pin, *value);
}

// An exec node that works with what its choice property chose, checked before the inputs are
// read; its work gives the outputs in pin order (Values) or by pin id (Record).
template <typename Out>
NodeSchema chosenExecNode(QString name, NodeChoice choice, std::vector<PinSpec> inputs,
                          std::vector<PinSpec> outputs,
                          std::function<Task<Out>(const Value& chosen, Values inputs)> compute) {
    NodeSchema s =
        fixedPinsSchema(std::move(name), SchemaKind::Exec, std::move(inputs), std::move(outputs));
    s.properties = {choice.property};
    s.run = [check = std::move(choice.check),
             compute = std::move(compute)](RunArgs& args) -> Task<void> {
        // Copied, as in asyncExecNode, so the pins stay valid across the co_await even if the node
        // is rebuilt.
        const auto pins = nodeIO<FixedPins>(args);
        // The only property is the choice, so front() is that choice.
        Value chosen = args.ctx.getProperty(args.properties.front());
        // The check fails the run by throwing, before any input is read.
        if (check) check(chosen);
        Out out = co_await compute(chosen, readInputs(args, pins));
        writeOutputs(args, pins, std::move(out));
    };
    return s;
}

// An event node's run: the outputs from the record its data is (or `read` makes of it).
std::function<Task<void>(RunArgs&)> eventRun(EventRecordFn read) {
    return [read = std::move(read)](RunArgs& args) -> Task<void> {
        Record made;
        // With read, the record it makes lives in made for the whole run. Without read, data that
        // is not a record gives no record, so no outputs are set.
        const Record* data = read ? &(made = read(args.data)) : args.data.ifRecord();
        co_await runEvent(args, nodeIO<EventPins>(args), data);
    };
}

} // namespace

NodeSchema fixedNode(QString name, SchemaKind kind, std::vector<PinSpec> inputs,
                     std::vector<PinSpec> outputs, ComputeFn compute) {
    NodeSchema s = fixedPinsSchema(std::move(name), kind, std::move(inputs), std::move(outputs));
    // Synchronous, so no coroutine is made per step; createSchema requires runNow for Pure
    // schemas.
    s.runNow = [compute = std::move(compute)](RunArgs& args) {
        const auto& pins = nodeIO<FixedPins>(args);
        writeOutputs(args, pins, compute(readInputs(args, pins)));
    };
    return s;
}

NodeSchema asyncExecNode(QString name, std::vector<PinSpec> inputs, std::vector<PinSpec> outputs,
                         AsyncComputeFn compute) {
    NodeSchema s =
        fixedPinsSchema(std::move(name), SchemaKind::Exec, std::move(inputs), std::move(outputs));
    s.run = [compute = std::move(compute)](RunArgs& args) -> Task<void> {
        // The pins are held by the run, so a rebuild while waiting cannot pull them away.
        const auto pins = nodeIO<FixedPins>(args);
        Values out = co_await compute(readInputs(args, pins));
        writeOutputs(args, pins, std::move(out));
    };
    return s;
}

NodeSchema asyncExecNode(QString name, NodeChoice choice, std::vector<PinSpec> inputs,
                         std::vector<PinSpec> outputs, ChosenComputeFn compute) {
    // The template parameter Out follows compute's type: Values (ChosenComputeFn) writes outputs
    // by position, and Record (ChosenRecordFn) writes them by id.
    return chosenExecNode(std::move(name), std::move(choice), std::move(inputs), std::move(outputs),
                          std::move(compute));
}

NodeSchema asyncExecNode(QString name, NodeChoice choice, std::vector<PinSpec> inputs,
                         std::vector<PinSpec> outputs, ChosenRecordFn compute) {
    return chosenExecNode(std::move(name), std::move(choice), std::move(inputs), std::move(outputs),
                          std::move(compute));
}

NodeSchema eventNode(QString name, QString event, std::vector<PinSpec> outputs,
                     EventRecordFn read) {
    NodeSchema s;
    s.name = std::move(name);
    // Setting event and leaving kind unset makes isEventNode true; createEventSchema would also
    // reset the kind.
    s.event = std::move(event);
    describePins(s, outputs);
    s.createIO = eventPins(std::move(outputs));
    // read is copied here before being moved into the run, so both the schema's eventRecord and
    // the run keep it.
    s.eventRecord = read;
    s.run = eventRun(std::move(read));
    return s;
}

// Pairs members with values by position: with 3 members and 2 values, only the first two ids are
// set.
Record PackageEvent::record(Values values) const {
    Record data;
    for (size_t i = 0; i < members.size() && i < values.size(); ++i)
        data.set(members[i].id, std::move(values[i]));
    return data;
}

NodeSchema eventNode(QString name, const PackageEvent& event) {
    return eventNode(std::move(name), event.name, event.members);
}

NodeSchema chosenEventNode(QString name, PropertyDecl choice, std::vector<PinSpec> outputs,
                           ChosenListenFn listen, EventRecordFn read) {
    // Adapts the single-choice listener: the one choice is wrapped in a list, and listen gets its
    // first element.
    return chosenEventNode(
        std::move(name), std::vector{std::move(choice)}, std::move(outputs),
        [listen = std::move(listen)](const Values& chosen, EmitFn emit) {
            return listen(chosen.front(), std::move(emit));
        },
        std::move(read));
}

NodeSchema chosenEventNode(QString name, std::vector<PropertyDecl> choices,
                           std::vector<PinSpec> outputs, ChoicesListenFn listen,
                           EventRecordFn read) {
    NodeSchema s;
    s.name = std::move(name);
    s.kind = SchemaKind::Event;
    // Copied here because choices is moved into the listener just after.
    s.properties = choices;
    describePins(s, outputs);
    s.createIO = eventPins(std::move(outputs));
    s.createListener = [choices = std::move(choices), listen = std::move(listen)](Node& node,
                                                                                  EmitFn emit) {
        Values chosen;
        // Property values are read each time a listener is created, in the order of choices, so
        // listen sees the current choice.
        for (const PropertyDecl& choice : choices)
            chosen.push_back(node.getProperty(choice));
        return listen(chosen, std::move(emit));
    };
    s.eventRecord = read;
    s.run = eventRun(std::move(read));
    return s;
}

} // namespace lattiscope

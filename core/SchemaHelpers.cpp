/*
 * Builds node schemas from pin lists and a compute function. The shared createIO makes the pins in
 * list order and stores them as a FixedPins in the node's IO; the run functions get them back with
 * nodeIO and pass values to and from compute by position. Event nodes instead copy named members
 * of the event's record onto their outputs, then follow their exec output.
 */
#include "core/SchemaHelpers.h"

#include "core/ExecutionContext.h"
#include "core/Node.h"

namespace lattiscope {

namespace {

struct FixedPins {
    std::vector<DataInput*> inputs;
    std::vector<DataOutput*> outputs;
};

// The schema's name, kind and fixed pins; the caller adds how it runs.
NodeSchema fixedPinsSchema(QString name, SchemaKind kind, std::vector<PinSpec> inputs,
                           std::vector<PinSpec> outputs) {
    NodeSchema s;
    s.name = std::move(name);
    s.kind = kind;
    s.createIO = [inputs = std::move(inputs), outputs = std::move(outputs)](IOContext& ctx) {
        FixedPins pins;
        for (const auto& in : inputs)
            pins.inputs.push_back(ctx.io().dataInput(in.id, in.type, in.name));
        for (const auto& out : outputs)
            pins.outputs.push_back(ctx.io().dataOutput(out.id, out.type, out.name));
        return std::any(std::move(pins));
    };
    return s;
}

// Input values in pin order, the order compute receives them.
Values readInputs(RunArgs& args, const FixedPins& pins) {
    Values in;
    in.reserve(pins.inputs.size());
    for (auto* pin : pins.inputs)
        in.push_back(args.ctx.getInput(pin));
    return in;
}

void writeOutputs(RunArgs& args, const FixedPins& pins, Values out) {
    // Pairs by position: extra values are ignored and outputs past the values returned are not
    // set.
    for (size_t i = 0; i < out.size() && i < pins.outputs.size(); ++i)
        args.ctx.setOutput(pins.outputs[i], std::move(out[i]));
}

} // namespace

NodeSchema fixedNode(QString name, SchemaKind kind, std::vector<PinSpec> inputs,
                     std::vector<PinSpec> outputs, ComputeFn compute) {
    NodeSchema s = fixedPinsSchema(std::move(name), kind, std::move(inputs), std::move(outputs));
    // Set as runNow, a plain call with no awaiting, unlike the Task-returning run of the async and
    // event schemas.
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

NodeSchema eventNode(QString name, QString event, std::vector<PinSpec> outputs,
                     EventRecordFn read) {
    struct EventPins {
        ExecOutput* exec;
        std::vector<DataOutput*> outputs;
    };
    NodeSchema s;
    s.name = std::move(name);
    s.event = std::move(event);
    s.createIO = [outputs](IOContext& ctx) {
        EventPins pins{ctx.io().execOutput("exec"), {}};
        for (const auto& out : outputs)
            pins.outputs.push_back(ctx.io().dataOutput(out.id, out.type, out.name));
        return std::any(std::move(pins));
    };
    s.run = [outputs, read = std::move(read)](RunArgs& args) -> Task<void> {
        const auto pins = nodeIO<EventPins>(args);
        Record made;
        // With a read function the event data is converted into the local record made, which lives
        // through the loop; otherwise the data is used only if it already is a record, and
        // anything else sets no outputs.
        const Record* data = read ? &(made = read(args.data)) : args.data.ifRecord();
        for (size_t i = 0; data && i < outputs.size(); ++i)
            if (const Value* member = data->find(outputs[i].id))
                args.ctx.setOutput(pins.outputs[i], *member);
        // The exec output is followed only after the data outputs are set, so nodes downstream
        // read this event's values.
        co_await args.ctx.exec(pins.exec);
    };
    return s;
}

} // namespace lattiscope

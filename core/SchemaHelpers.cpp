#include "core/SchemaHelpers.h"

#include "core/ExecutionContext.h"
#include "core/Node.h"

namespace lattiscope {

namespace {
struct FixedPins {
    std::vector<DataInput*> inputs;
    std::vector<DataOutput*> outputs;
};
} // namespace

NodeSchema fixedNode(QString name, SchemaKind kind, std::vector<PinSpec> inputs,
                     std::vector<PinSpec> outputs, ComputeFn compute) {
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
    s.runNow = [compute = std::move(compute)](RunArgs& args) {
        const auto& pins = std::any_cast<const FixedPins&>(args.io);
        Values in;
        in.reserve(pins.inputs.size());
        for (auto* pin : pins.inputs)
            in.push_back(args.ctx.getInput(pin));
        Values out = compute(in);
        for (size_t i = 0; i < out.size() && i < pins.outputs.size(); ++i)
            args.ctx.setOutput(pins.outputs[i], std::move(out[i]));
    };
    return s;
}

} // namespace lattiscope

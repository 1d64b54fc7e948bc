#include "core/ExecutionContext.h"
#include "core/Node.h"
#include "packages/twitch/HelixRequestTable.h"
#include "packages/twitch/TwitchTypes.h"
#include "packages/twitch/twitch.h"

namespace lattiscope {

namespace {

struct HelixPins {
    std::vector<DataInput*> inputs;
    std::vector<DataOutput*> outputs;
};

NodeSchema helixSchema(TwitchPackage& twitch, HelixRow row) {
    NodeSchema s;
    s.name = row.node;
    s.kind = SchemaKind::Exec;
    s.properties = {twitch.accountProperty()};
    s.createIO = [inputs = row.inputs, outputs = row.outputs](IOContext& ctx) {
        HelixPins pins;
        for (const auto& in : inputs)
            pins.inputs.push_back(ctx.io().dataInput(in.id, in.type, in.name));
        for (const auto& out : outputs)
            pins.outputs.push_back(ctx.io().dataOutput(out.id, out.type, out.name));
        return std::any(std::move(pins));
    };
    s.run = [&twitch, run = std::move(row.run)](RunArgs& args) -> Task<void> {
        // The pins are held by the run, so a rebuild while waiting cannot pull them away.
        const auto pins = nodeIO<HelixPins>(args);
        const TwitchAccount& chosen =
            twitch.chosenAccount(args.ctx.getProperty(args.properties.front()));
        HelixCall call;
        call.userId = chosen.data.id;
        // Each request takes the account's credential as it is then, so a refresh made by
        // one request serves the next.
        call.send = [&twitch, userId = call.userId](QString route, HelixRequest request) {
            return twitch.context().helixClient.call(
                std::move(route), twitch.context().auth.usableAccount(userId).credential,
                std::move(request));
        };
        for (DataInput* pin : pins.inputs)
            call.inputs.push_back(args.ctx.getInput(pin));
        Values out = co_await run(std::move(call));
        for (size_t i = 0; i < out.size() && i < pins.outputs.size(); ++i)
            args.ctx.setOutput(pins.outputs[i], std::move(out[i]));
    };
    return s;
}

} // namespace

void declareHelixNodes(TwitchPackage& twitch) {
    TwitchTypes types = TwitchTypes::declare(twitch);
    for (HelixRow& row : helixRequestRows(types))
        twitch.createSchema(helixSchema(twitch, std::move(row)));
}

} // namespace lattiscope

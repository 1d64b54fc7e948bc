/*
 * Turns each row of the Helix request table into an asynchronous node schema with an account
 * choice. When the node runs, it packs the chosen account's user id and the node's inputs into a
 * `HelixCall` whose `send` goes through the package's `HelixClient`. It then hands that call to
 * the row's `run`. `twitch` is captured by reference in both lambdas, so the package must outlive
 * every schema and run built here.
 */
#include "core/engine/ExecutionContext.h"
#include "core/graph/Node.h"
#include "core/schemas/SchemaHelpers.h"
#include "packages/twitch/HelixRequestTable.h"
#include "packages/twitch/TwitchTypes.h"
#include "packages/twitch/twitch.h"

namespace lattiscope {

namespace {

NodeSchema helixSchema(TwitchPackage& twitch, HelixRow row) {
    NodeChoice account{twitch.accountProperty(),
                       [&twitch](const Value& chosen) { twitch.chosenAccount(chosen); }};
    return described(
        asyncExecNode(
            row.node, std::move(account), row.inputs, row.outputs,
            [&twitch, run = std::move(row.run)](const Value& chosen, Values inputs) {
                HelixCall call;
                // The chosen value resolves to an account once per run; its id is fixed for every
                // request of this run.
                call.userId = twitch.chosenAccount(chosen).data.id;
                // Each request takes the account's credential as it is then, so a refresh made by
                // one request serves the next.
                call.send = [&twitch, userId = call.userId](QString route, HelixRequest request) {
                    // `usableAccount` is looked up at each send, not captured, which is why the
                    // credential reflects any refresh made since.
                    return twitch.context().helixClient.call(
                        std::move(route), twitch.context().auth.usableAccount(userId).credential,
                        std::move(request));
                };
                call.inputs = std::move(inputs);
                return run(std::move(call));
            }),
        row.description);
}

} // namespace

void declareHelixNodes(TwitchPackage& twitch) {
    // The types are declared before the rows, because the rows' pins and enum values refer to
    // them.
    TwitchTypes types = TwitchTypes::declare(twitch);
    for (HelixRow& row : helixRequestRows(types))
        twitch.createSchema(helixSchema(twitch, std::move(row)));
}

} // namespace lattiscope

#pragma once

#include "core/schemas/SchemaHelpers.h"
#include "packages/twitch/HelixClient.h"

#include <functional>
#include <vector>

namespace lattiscope {

struct TwitchTypes;

// Sends one Helix request with the credential of the account a node chose.
using HelixSend =
    std::function<Task<std::optional<boost::json::value>>(QString route, HelixRequest request)>;

// What a Helix node's run gets: the sender, the chosen account's Twitch user id and the
// inputs in pin order.
struct HelixCall {
    HelixSend send;
    QString userId;
    Values inputs;
};

struct HelixRow {
    QString node;
    QString description;
    std::vector<PinSpec> inputs;
    std::vector<PinSpec> outputs = {};
    // The node's requests; the outputs in pin order.
    std::function<Task<Values>(HelixCall)> run;
};

// Every Helix node.
std::vector<HelixRow> helixRequestRows(const TwitchTypes& types);

} // namespace lattiscope

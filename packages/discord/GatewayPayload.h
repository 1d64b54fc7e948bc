#pragma once

#include <QString>
#include <boost/json/value.hpp>
#include <cstdint>
#include <optional>
#include <string_view>

namespace lattiscope {

// One Gateway payload Discord sent: its op, its sequence number (dispatches carry one), the
// dispatched event's name and its data (null when there is none).
struct GatewayPayload {
    int64_t op = 0;
    std::optional<int64_t> sequence;
    std::optional<QString> eventName;
    boost::json::value data;
};

// The payload in a text frame (UTF-8); none when it is not a JSON record with a whole-number
// op.
std::optional<GatewayPayload> readGatewayPayload(std::string_view utf8);

} // namespace lattiscope

#pragma once

#include <QString>
#include <boost/json/object.hpp>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace lattiscope {

// One message from an OBS WebSocket 5 server in its JSON encoding: its op code and its data
// record.
struct ObsMessage {
    int64_t op = 0;
    boost::json::object d;
};

// The message in a text frame (UTF-8); none when it is not JSON, or has no whole-number op
// or no data record.
std::optional<ObsMessage> readObsMessage(std::string_view utf8);

// How OBS answered one request.
struct ObsResponse {
    QString requestType;
    bool ok = false; // OBS's result, true exactly for code 100
    int64_t code = 0;
    QString comment; // empty when OBS gave none
    boost::json::object data;
};

// A RequestResponse's data, or one result of a batch; missing or mistyped members read as
// empty.
ObsResponse readObsResponse(const boost::json::object& d);
// A RequestBatchResponse's data: one response per result that is a record, in order.
std::vector<ObsResponse> readObsBatchResponses(const boost::json::object& d);

} // namespace lattiscope

/*
 * Turns text frames from OBS into an op code and data record, and reads request and batch answers
 * into ObsResponse values. Missing or mistyped members read as empty or zero rather than failing.
 */
#include "packages/obs/ObsMessage.h"

#include "core/values/JsonFields.h"

#include <boost/json/parse.hpp>

namespace lattiscope {

namespace json = boost::json;

std::optional<ObsMessage> readObsMessage(std::string_view utf8) {
    json::error_code error;
    json::value message = json::parse(utf8, error);
    json::object* object = error ? nullptr : message.if_object();
    json::value* op = object ? object->if_contains("op") : nullptr;
    json::value* d = object ? object->if_contains("d") : nullptr;
    // For example, {"op":2,"d":{}} gives op 2 with empty data, while {"op":"2","d":{}} or a frame
    // without "d" gives none.
    if (!op || !op->is_int64() || !d || !d->is_object()) return std::nullopt;
    // The data record is moved out of the parsed value, which is discarded afterwards.
    return ObsMessage{op->get_int64(), std::move(d->get_object())};
}

ObsResponse readObsResponse(const json::object& d) {
    ObsResponse response;
    response.requestType = textIn(d, "requestType");
    if (const json::object* status = objectIn(d, "requestStatus")) {
        response.ok = flagIn(*status, "result");
        if (const json::value* code = status->if_contains("code"); code && code->is_number()) {
            // The error-code overload keeps a code that is not a whole int64 from throwing.
            json::error_code notWhole;
            response.code = code->to_number<int64_t>(notWhole);
        }
        response.comment = textIn(*status, "comment");
    }
    if (const json::object* data = objectIn(d, "responseData")) response.data = *data;
    return response;
}

std::vector<ObsResponse> readObsBatchResponses(const json::object& d) {
    std::vector<ObsResponse> responses;
    if (const json::value* results = d.if_contains("results"); results && results->is_array())
        for (const json::value& result : results->get_array())
            if (result.is_object()) responses.push_back(readObsResponse(result.get_object()));
    return responses;
}

} // namespace lattiscope

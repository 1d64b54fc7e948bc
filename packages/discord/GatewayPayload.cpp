/*
 * Parses one Gateway text frame with Boost.JSON into a GatewayPayload. The frame must be a JSON
 * object whose "op" is a whole number. The sequence, event name and data are taken only when
 * present, and absent data stays null.
 */
#include "packages/discord/GatewayPayload.h"

#include "core/values/JsonFields.h"

#include <boost/json/parse.hpp>

namespace lattiscope {

namespace bj = boost::json;

namespace {

// A missing field or any non-integer value, such as 1.5 or "1", gives none, so such an op drops
// the whole frame.
std::optional<int64_t> wholeNumber(const bj::value* value) {
    if (!value) return std::nullopt;
    if (value->is_int64()) return value->get_int64();
    if (value->is_uint64()) return int64_t(value->get_uint64());
    return std::nullopt;
}

} // namespace

std::optional<GatewayPayload> readGatewayPayload(std::string_view utf8) {
    bj::error_code malformed;
    bj::value message = bj::parse(utf8, malformed);
    bj::object* payload = malformed ? nullptr : message.if_object();
    std::optional<int64_t> op = payload ? wholeNumber(payload->if_contains("op")) : std::nullopt;
    if (!op) return std::nullopt;
    GatewayPayload read{*op, wholeNumber(payload->if_contains("s")), optionalTextIn(*payload, "t"),
                        nullptr};
    if (bj::value* data = payload->if_contains("d")) read.data = std::move(*data);
    return read;
}

} // namespace lattiscope

/*
 * Reads one EventSub WebSocket text frame into an EventSubMessage. The text must parse as a JSON
 * object holding both a metadata object and a payload object, otherwise nothing comes back. The
 * metadata gives the message type, id and subscription type. The payload's session object, when
 * there is one, gives the session record, and its event object is copied whole.
 */
#include "packages/twitch/EventSubMessage.h"

#include "core/values/JsonFields.h"

#include <boost/json/parse.hpp>

namespace lattiscope {

namespace bj = boost::json;

std::optional<EventSubMessage> readEventSubMessage(std::string_view utf8) {
    bj::error_code malformed;
    // Parsing with an error code reports malformed text through malformed instead of throwing. The
    // value is not looked at when an error is set.
    bj::value message = bj::parse(utf8, malformed);
    const bj::object* whole = malformed ? nullptr : message.if_object();
    const bj::object* metadata = whole ? objectIn(*whole, "metadata") : nullptr;
    const bj::object* payload = whole ? objectIn(*whole, "payload") : nullptr;
    if (!metadata || !payload) return std::nullopt;
    EventSubMessage read{textIn(*metadata, "message_type"), textIn(*metadata, "message_id"),
                         textIn(*metadata, "subscription_type"), std::nullopt, std::nullopt};
    if (const bj::object* session = objectIn(*payload, "session"))
        read.session =
            EventSubSessionInfo{textIn(*session, "id"),
                                durationIn(*session, "keepalive_timeout_seconds", 1000,
                                           std::chrono::seconds(10), std::chrono::seconds(600)),
                                textIn(*session, "reconnect_url")};
    if (const bj::object* event = objectIn(*payload, "event")) read.event = *event;
    return read;
}

} // namespace lattiscope

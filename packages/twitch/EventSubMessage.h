#pragma once

#include <QString>
#include <boost/json/object.hpp>
#include <chrono>
#include <optional>
#include <string_view>

namespace lattiscope {

// The session record of a welcome or a reconnect message.
struct EventSubSessionInfo {
    QString id;
    // Twitch offers 10 to 600 seconds; a number beyond is held to that range.
    std::optional<std::chrono::milliseconds> keepalive;
    QString reconnectUrl; // empty unless Twitch moves the session
};

// One message of an EventSub WebSocket, read from its envelope {metadata, payload}.
struct EventSubMessage {
    QString type; // "session_welcome", "notification", "session_reconnect", "revocation" …
    QString messageId;
    QString subscriptionType;
    std::optional<EventSubSessionInfo> session;
    std::optional<boost::json::object> event; // a notification's event record
};

// The message in a text frame (UTF-8); none when it is not an envelope with both records.
std::optional<EventSubMessage> readEventSubMessage(std::string_view utf8);

} // namespace lattiscope

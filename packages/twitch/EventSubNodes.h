#pragma once

#include "core/values/Value.h"
#include "packages/twitch/EventSubTypes.h"

#include <boost/json/object.hpp>

namespace lattiscope {

// A notification's event object as the outputs of its node, by pin id.
struct EventSubOutput {
    QString id;
    QString name;
    TypePtr type;
    // The event's member the output is read from; nested members joined by dots.
    const char* field;
};

// The "Channel Chat Notification" node's outputs, and its record for one event; a notice type
// it does not know fails with "Unknown notice type".
std::vector<EventSubOutput> chatNotificationOutputs(const EventSubTypes& types);
Record chatNotificationRecord(const EventSubTypes& types, const boost::json::object& event);

// The event's member at a dotted path, null where it is missing.
boost::json::value memberAt(const boost::json::object& event, std::string_view path);
// An output's value from JSON; a member of another shape (a number sent as text, a null
// list) is converted or taken as the type's default, never failing the node.
Value outputFromJson(const boost::json::value& json, const EventSubOutput& output);

} // namespace lattiscope

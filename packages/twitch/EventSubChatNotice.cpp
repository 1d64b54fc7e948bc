/*
 * Turns the event of a chat notification into a Record holding the outputs that
 * chatNotificationOutputs lists. chatNotificationRecord first matches the event's notice_type
 * against kNotices to find the variant name, failing on a type it does not know. It then builds
 * one JSON value per output: the "notice" output is made by noticeValue, an output with a field
 * reads that member of the event, and an output with an empty field gets the whole event. Each
 * value is then converted by outputFromJson.
 */
#include "core/values/Error.h"
#include "core/values/JsonText.h"
#include "core/values/ValueJson.h"
#include "packages/twitch/EventSubNodes.h"

#include <boost/json/value.hpp>
#include <string>

namespace lattiscope {

namespace bj = boost::json;

namespace {

// Pairs a notice_type string as it arrives in the event with the variant name written into the
// "notice" output.
struct NoticeKind {
    const char* type;
    const char* variant;
};

// The lookup walks this whole table and keeps the last match, so a repeated type would resolve to
// its later entry.
constexpr NoticeKind kNotices[] = {
    {"sub", "Sub"},
    {"resub", "Resub"},
    {"sub_gift", "Sub Gift"},
    {"community_sub_gift", "Community Sub Gift"},
    {"gift_paid_upgrade", "Gift Paid Upgrade"},
    {"prime_paid_upgrade", "Prime Paid Upgrade"},
    {"raid", "Raid"},
    {"pay_it_forward", "Pay It Forward"},
    {"announcement", "Announcement"},
    {"charity_donation", "Charity Donation"},
    {"bits_badge_tier", "Bits Badge Tier"},
};

// The notice's data in the shape of its variant's `value`.
bj::value noticeValue(const std::string& type, const bj::object& event) {
    // The event member named after the notice type, such as event["resub"], comes back as a copy,
    // so the edits below never reach the const event.
    bj::value details = memberAt(event, type);
    bj::object* object = details.if_object();
    // A missing member, or one that is not an object, gives a notice with a null value.
    if (!object) return nullptr;
    // These three variants carry a single scalar rather than a record. For example, an
    // announcement's value is only its color. operator[] inserts null for a missing key, so an
    // absent field yields null rather than an error.
    if (type == "prime_paid_upgrade") return (*object)["sub_tier"];
    if (type == "announcement") return (*object)["color"];
    if (type == "bits_badge_tier") return (*object)["tier"];
    // The tier is also written under the key sub_Tier. If sub_tier is absent, operator[] inserts
    // it as null and both keys hold null.
    if (type == "sub") (*object)["sub_Tier"] = (*object)["sub_tier"];
    // Twitch's own example names these fields differently from its live payloads.
    if (type == "resub" && !object->contains("sub_tier") && object->contains("sub_plan"))
        (*object)["sub_tier"] = (*object)["sub_plan"];
    // decimal_place is copied into decimal_places only when the latter is missing. If both are
    // absent, both end up null.
    if (type == "charity_donation")
        if (bj::object* amount = (*object)["amount"].if_object();
            amount && !amount->contains("decimal_places"))
            (*amount)["decimal_places"] = (*amount)["decimal_place"];
    // Returns the whole edited detail record for every type that is not one of the three scalar
    // cases above.
    return details;
}

} // namespace

// An empty field means the output's struct type reads its own keys from the whole event, as
// broadcaster and chatter do. The notice output's empty field is never used, because
// chatNotificationRecord builds that value itself.
std::vector<EventSubOutput> chatNotificationOutputs(const EventSubTypes& types) {
    const TypePtr text = stringType();
    return {{"broadcaster", "Broadcaster", types.chatBroadcaster, ""},
            {"chatter", "Chatter", types.chatChatter, ""},
            {"chatterAnonymous", "Chatter is Anonymous", boolType(), "chatter_is_anonymous"},
            {"color", "Color", text, "color"},
            {"badges", "Badges", listOf(types.badges), "badges"},
            {"systemMessage", "System Message", text, "system_message"},
            {"messageid", "Message ID", text, "message_id"},
            {"message", "Message", types.message, "message"},
            {"noticeType", "Notice Type", text, "notice_type"},
            {"notice", "Notice", types.notice, ""}};
}

Record chatNotificationRecord(const EventSubTypes& types, const bj::object& event) {
    const std::string type = stringValueText(memberAt(event, "notice_type")).toStdString();
    const NoticeKind* kind = nullptr;
    for (const NoticeKind& candidate : kNotices)
        if (type == candidate.type) kind = &candidate;
    // Throwing here means no partial Record is produced for a notice type outside kNotices.
    if (!kind) throw Error("Unknown notice type \"" + QString::fromStdString(type) + "\"");

    Record record;
    for (const EventSubOutput& output : chatNotificationOutputs(types)) {
        bj::value json;
        // The notice output is built as {"variant": V, "data": {"value": …}}, with V taken from
        // kNotices. For example, a raid gives {"variant":"Raid","data":{"value":<raid record>}}.
        if (output.id == "notice")
            json = bj::object{{"variant", kind->variant},
                              {"data", bj::object{{"value", noticeValue(type, event)}}}};
        else if (*output.field)
            json = memberAt(event, output.field);
        else
            json = event; // the struct takes the event's fields of its own keys
        // This runs after json was taken, so it edits the copy of the message and not the event. A
        // missing or non-array fragments member is replaced by an empty array, and operator[] also
        // adds the key when it is absent.
        if (output.id == "message")
            // Twitch sometimes sends null for a message without fragments.
            if (bj::object* message = json.if_object();
                message && !(*message)["fragments"].is_array())
                (*message)["fragments"] = bj::array();
        // The id set on the Record is the same id that the pins of this node are declared with.
        record.set(output.id, outputFromJson(json, output));
    }
    return record;
}

} // namespace lattiscope

/*
 * Turns one alert element from the Socket API into a StreamlabsAlert, or into a text saying why it
 * was rejected. A fixed table of shapes holds, for each alert type, whether it comes only from
 * YouTube and which fields to read, each marked as text or number. readStreamlabsAlert finds the
 * shape by type, checks the platform, and converts each present field with fieldText. It renames a
 * gifted-membership alert that carries a count to the gifter event.
 */
#include "packages/streamlabs/StreamlabsAlerts.h"

#include "core/values/JsonText.h"
#include "core/values/NumberFormat.h"

#include <array>
#include <initializer_list>

namespace lattiscope {

namespace json = boost::json;

namespace {

// Number accepts a JSON number or a string that parses as a double. Text also accepts a boolean.
enum class Field { Text, Number }; // a number may come as text, as the service sends it

// type is compared with the alert's "type". fromYoutube must equal whether the platform is
// "youtube_account". fields are read in the order listed.
struct Shape {
    const char* type;
    bool fromYoutube;
    std::initializer_list<std::pair<const char*, Field>> fields;
};

// Lookup is linear and the types are distinct, so the order of entries does not matter. Field
// names must match the ones the event nodes look up.
const Shape kShapes[] = {
    {streamlabsEvent::kDonation,
     false,
     {{"name", Field::Text},
      {"amount", Field::Number},
      {"currency", Field::Text},
      {"formattedAmount", Field::Text},
      {"message", Field::Text},
      {"from", Field::Text},
      {"fromId", Field::Text}}},
    {streamlabsEvent::kMembership,
     true,
     {{"name", Field::Text},
      {"months", Field::Number},
      {"message", Field::Text},
      {"membershipLevelName", Field::Text}}},
    {streamlabsEvent::kSuperchat,
     true,
     {{"name", Field::Text},
      {"currency", Field::Text},
      {"displayString", Field::Text},
      {"amount", Field::Text}, // as sent: it need not be numeric text
      {"comment", Field::Text}}},
    {streamlabsEvent::kGiftee,
     true,
     {{"name", Field::Text},
      {"channelUrl", Field::Text},
      {"giftMembershipsLevelName", Field::Text},
      {"giftMembershipsCount", Field::Number},
      {"membershipMessageId", Field::Text},
      {"membershipLevelName", Field::Text},
      {"message", Field::Text},
      {"youtubeMembershipGiftId", Field::Text}}},
};

// The field as text; none when it has a shape no alert field has.
std::optional<QString> fieldText(const json::value& value, Field field) {
    // Only the trimmed text is checked, but the text is kept as sent, so " 5 " passes as a number
    // and stays " 5 ".
    if (value.is_string()) {
        QString text = stringValueText(value);
        if (field == Field::Number) {
            bool isNumber = false;
            text.trimmed().toDouble(&isNumber);
            if (!isNumber) return std::nullopt;
        }
        return text;
    }
    if (value.is_number()) return QString::fromStdString(formatNumber(value.to_number<double>()));
    // Booleans are accepted only for Text. Objects, arrays, and booleans in a Number field give
    // none.
    if (value.is_bool() && field == Field::Text)
        return QString(value.get_bool() ? "true" : "false");
    return std::nullopt;
}

} // namespace

std::optional<std::variant<StreamlabsAlert, QString>>
readStreamlabsAlert(const QString& type, const QString& platform, const json::value& element) {
    for (const Shape& shape : kShapes) {
        if (type != shape.type) continue;
        bool youtube = platform == "youtube_account";
        // A matching type on the wrong platform counts like an unknown type, so no warning is
        // logged. For example, a donation marked "youtube_account" is dropped silently.
        if (shape.fromYoutube != youtube) return std::nullopt; // another platform's alert
        const json::object* alert = element.if_object();
        // A malformed element gives a reason rather than none, so the caller logs it.
        if (!alert) return QString("a %1 alert is not an object").arg(type);
        StreamlabsAlert read{type, {}};
        for (const auto& [name, field] : shape.fields) {
            const json::value* value = alert->if_contains(name);
            // Absent and null fields are not errors; the node later shows them as "" or 0.
            if (!value || value->is_null()) continue;
            auto text = fieldText(*value, field);
            // One unfit field rejects the whole alert, and the fields already read are dropped.
            if (!text)
                return QString("the %1 alert's %2 is not a %3")
                    .arg(type, name, field == Field::Number ? "number" : "text");
            read.fields.set(name, *text);
        }
        // A gifted membership with a count is the gifter's alert.
        if (type == streamlabsEvent::kGiftee && read.fields.find("giftMembershipsCount"))
            read.event = streamlabsEvent::kGifter;
        return read;
    }
    // Types no shape names reach here.
    return std::nullopt;
}

} // namespace lattiscope

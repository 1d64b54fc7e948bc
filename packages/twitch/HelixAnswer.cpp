/*
 * Reads values out of Twitch Helix answers and throws an Error whose text names the key that is
 * missing or has the wrong shape. The maybe readers return none for an absent or null member, and
 * some for any other.
 */
#include "packages/twitch/HelixAnswer.h"

#include "core/values/Error.h"
#include "core/values/JsonFields.h"
#include "core/values/JsonText.h"

namespace lattiscope {

namespace json = boost::json;

namespace {

const json::value& field(const json::object& record, const char* key) {
    const json::value* value = record.if_contains(key);
    if (!value) throw Error(QString("Twitch's answer has no \"%1\"").arg(key));
    return *value;
}

[[noreturn]] void wrongShape(const char* key, const char* wanted) {
    throw Error(QString("Twitch's answer has \"%1\" that is not %2").arg(key, wanted));
}

} // namespace

// When the answer is not an object, or data is missing or is not an array, this returns a static
// empty array, so the reference it returns stays valid.
const json::array& helixData(const json::value& answer) {
    static const json::array kNothing;
    const json::object* body = answer.if_object();
    const json::value* data = body ? body->if_contains("data") : nullptr;
    return data && data->is_array() ? data->get_array() : kNothing;
}

// A first element that is not an object counts as no data, even if later elements are objects.
const json::object& firstHelixRecord(const json::value& answer) {
    const json::array& data = helixData(answer);
    if (data.empty() || !data.front().is_object()) throw Error("Twitch's answer holds no data");
    return data.front().get_object();
}

const json::object& objectField(const json::object& record, const char* key) {
    const json::value& value = field(record, key);
    if (!value.is_object()) wrongShape(key, "an object");
    return value.get_object();
}

QString textField(const json::object& record, const char* key) {
    const json::value& value = field(record, key);
    if (!value.is_string()) wrongShape(key, "a text");
    return stringValueText(value);
}

// The conversion is left to wholeNumberOf, and any value it turns down fails with the same error.
int64_t wholeField(const json::object& record, const char* key) {
    std::optional<int64_t> whole = wholeNumberOf(field(record, key));
    if (!whole) wrongShape(key, "a number an Int holds");
    return *whole;
}

bool flagField(const json::object& record, const char* key) {
    const json::value& value = field(record, key);
    if (!value.is_bool()) wrongShape(key, "true or false");
    return value.get_bool();
}

// Only absence and null give none. A member of another shape still goes through textField and
// throws; for example, {"x": 5} fails as not a text.
Value maybeText(const json::object& record, const char* key) {
    const json::value* value = record.if_contains(key);
    if (!value || value->is_null()) return none();
    return some(textField(record, key));
}

Value maybeWhole(const json::object& record, const char* key) {
    const json::value* value = record.if_contains(key);
    if (!value || value->is_null()) return none();
    return some(wholeField(record, key));
}

Value some(Value value) {
    return Value(Option<Value>::some(std::move(value)));
}

Value none() {
    return Value(Option<Value>(None));
}

} // namespace lattiscope

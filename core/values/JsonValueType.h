#pragma once

#include "core/values/Type.h"
#include "core/values/Value.h"

#include <boost/json/value.hpp>

// The JSON value type: the self-referring enum "JSON" (Null, Bool, Number, String, List,
// Map) in which graphs carry free-form data, and its conversions. It lives with the core so
// every package can carry service data in it without depending on the JSON package's nodes.
namespace lattiscope::json {

// The one definition; the JSON package registers it under its own name.
const EnumPtr& jsonEnum();
TypePtr jsonType();

Value null();
Value boolean(bool v);
Value number(double v);
Value string(const QString& v);
Value list(std::vector<Value> items);
Value map(MapRef entries);

// A value of a type as JSON; an unresolved wildcard fails with "Wildcard value not found!".
Value jsonFromValue(const TypePtr& type, const Value& value);
// Parsed JSON data as a JSON value.
Value jsonFromPlain(const boost::json::value& plain);
// A JSON value as plain data: lists of values, and maps as records, or as maps converted by
// the value type when the type asks for a map. "Null" gives nothing.
Value jsonToPlain(const Value& json, const TypePtr& type = nullptr);
// A JSON value back as JSON text data (for writing it out).
boost::json::value jsonToJsonData(const Value& json);

} // namespace lattiscope::json

#pragma once

#include "core/values/Type.h"
#include "core/values/Value.h"

#include <boost/json/value.hpp>

namespace lattiscope {

// The stored form of a value of the given type (variable values in the project file).
boost::json::value valueToJson(const Value& value, const TypePtr& type);
// What reading does with a stored value that does not fit its type.
enum class Misfit {
    Fail,   // fails with a clear message
    Repair, // converts it (a number to its text, a text holding a number to the number) or
            // takes the type's default, and says so in the log with the member's path;
            // a struct field missing from the stored record takes its default
};

// A value of the given type from its stored form. An enum variant the definition does not
// know is kept, with its data read as plain values. `path` names the stored member in log
// lines ("variables[2].value").
Value valueFromJson(const boost::json::value& json, const TypePtr& type,
                    Misfit misfit = Misfit::Fail, const QString& path = "value");
// A value from JSON by the JSON's own shape: numbers, texts, booleans, lists and maps
// (null gives nothing). For stored data whose type is not known.
Value plainValueFromJson(const boost::json::value& json);
// Brings a value in step with its type after the type changed: struct records gain the
// fields they lack (with their defaults) and lose those the definition no longer has,
// through lists, maps and options. Returns whether anything changed.
bool conformToType(Value& value, const TypePtr& type);

} // namespace lattiscope

#pragma once

#include "core/Type.h"
#include "core/Value.h"

#include <boost/json/value.hpp>

namespace lattiscope {

// The stored form of a value of the given type (variable values in the project file).
boost::json::value valueToJson(const Value& value, const TypePtr& type);
// A value of the given type from its stored form; fails with a clear message when the
// stored form does not fit the type.
Value valueFromJson(const boost::json::value& json, const TypePtr& type);
// A value from JSON by the JSON's own shape: numbers, texts, booleans, lists and maps
// (null gives nothing). For stored data whose type is not known.
Value plainValueFromJson(const boost::json::value& json);
// Brings a value in step with its type after the type changed: struct records gain the
// fields they lack (with their defaults) and lose those the definition no longer has,
// through lists, maps and options. Returns whether anything changed.
bool conformToType(Value& value, const TypePtr& type);

} // namespace lattiscope

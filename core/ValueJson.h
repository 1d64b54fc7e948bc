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

} // namespace lattiscope

#pragma once

#include "core/values/Type.h"
#include "core/values/Value.h"

#include <QString>
#include <optional>

namespace lattiscope {

// Why a value cannot be held under a type ("[2]: expected String, found Int"), or nothing
// when it fits. Lists, maps, options, struct fields and enum data are checked throughout;
// an unresolved wildcard takes anything, and an enum variant the definition does not know
// is taken as it is (files keep such values).
std::optional<QString> misfitOf(const Value& value, const TypePtr& type);

// The nearest Int to a number (halves away from zero), held within Int's range; 0 for NaN and
// infinities.
int64_t nearestInt(double number);

} // namespace lattiscope

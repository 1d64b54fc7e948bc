#pragma once

#include "core/values/Type.h"
#include "packages/obs/ObsTypes.h"

#include <boost/json/value.hpp>

namespace lattiscope {

// Turns OBS's JSON into values of the pins' types and back, led by the type: structs field
// by field, JSON as the JSON value type, alignments as bit codes, monitoring types and bounds
// types as OBS's strings. OBS's fractional numbers held by Int pins are rounded to the
// nearest whole number. What is missing, null or of another kind reads as the type's empty
// value (none for options), so no reply can fail a node by its shape.
class ObsValues {
public:
    explicit ObsValues(const ObsTypes& types) : types_(types) {}

    Value fromObs(const boost::json::value* obs, const TypePtr& type) const;
    boost::json::value toObs(const Value& value, const TypePtr& type) const;

private:
    Value enumFromObs(const boost::json::value* obs, const EnumPtr& def) const;
    boost::json::value enumToObs(const Value& value, const EnumPtr& def) const;

    const ObsTypes& types_;
};

} // namespace lattiscope

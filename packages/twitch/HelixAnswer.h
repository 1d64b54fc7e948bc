#pragma once

#include "core/values/Value.h"

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

namespace lattiscope {

// Reading Helix answers: a field the node needs and Twitch left out fails the node with a
// message naming it; optional fields give none.

// The answer's `data` list; empty when there is none.
const boost::json::array& helixData(const boost::json::value& answer);
// The first element of `data`; fails when there is none.
const boost::json::object& firstHelixRecord(const boost::json::value& answer);

const boost::json::object& objectField(const boost::json::object& record, const char* key);
QString textField(const boost::json::object& record, const char* key);
int64_t wholeField(const boost::json::object& record, const char* key);
bool flagField(const boost::json::object& record, const char* key);
// A text or whole number as an Option value: none when missing or null.
Value maybeText(const boost::json::object& record, const char* key);
Value maybeWhole(const boost::json::object& record, const char* key);

Value some(Value value);
Value none();

} // namespace lattiscope

#pragma once

#include <boost/json/fwd.hpp>
#include <string>

namespace lattiscope {

enum class JsonStyle { Compact, Indented };

// Writes a document as JSON.stringify(value) or JSON.stringify(value, null, 4) would.
std::string writeJson(const boost::json::value& value, JsonStyle style = JsonStyle::Compact);

} // namespace lattiscope

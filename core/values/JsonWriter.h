#pragma once

#include <boost/json/fwd.hpp>
#include <string>

namespace lattiscope {

// Indented uses 4 spaces per level, IndentedBy2 uses 2 (for values shown in the editor).
enum class JsonStyle { Compact, Indented, IndentedBy2 };

// Writes a document as JSON.stringify(value) or JSON.stringify(value, null, indent) would.
std::string writeJson(const boost::json::value& value, JsonStyle style = JsonStyle::Compact);

} // namespace lattiscope

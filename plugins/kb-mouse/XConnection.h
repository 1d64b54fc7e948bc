#pragma once

#include <memory>
#include <string>

struct _XDisplay;

namespace lattiscope::kbmouse {

using XConnection = std::unique_ptr<_XDisplay, int (*)(_XDisplay*)>;

// A connection to the X display of that name (DISPLAY when empty); raises std::runtime_error
// saying why there is none. A request the server refuses on it is ignored instead of ending
// the process.
XConnection openXConnection(const std::string& displayName);

} // namespace lattiscope::kbmouse

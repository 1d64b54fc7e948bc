#pragma once

#include <string_view>

namespace lattiscope::host {

// One line in the diagnostic log (stderr) from the host half, which has no Qt logging.
void logHostProblem(std::string_view text);

} // namespace lattiscope::host

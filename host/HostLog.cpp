#include "host/HostLog.h"

#include <cstdio>
#include <string>

namespace lattiscope::host {

void logHostProblem(std::string_view text) {
    std::string line = "lattiscope.host: " + std::string(text) + "\n";
    std::fputs(line.c_str(), stderr); // one call, so lines from two threads never interleave
}

} // namespace lattiscope::host

#pragma once

#include <string>
#include <string_view>

namespace lattiscope::host {

// HTTP names (methods aside) and data: URL parameters ignore case, in ASCII only.
inline std::string lowered(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return out;
}

inline bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && lowered(a) == lowered(b);
}

} // namespace lattiscope::host

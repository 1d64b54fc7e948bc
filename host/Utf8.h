#pragma once

#include <string_view>

namespace lattiscope::host {

// Whether the bytes are well-formed UTF-8: no overlong forms, no surrogates, nothing above
// U+10FFFF, no sequence cut short. Every text the host takes from the system or the network
// passes through here before it goes into a message.
bool isUtf8(std::string_view bytes);

} // namespace lattiscope::host

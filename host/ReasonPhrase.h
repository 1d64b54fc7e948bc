#pragma once

#include <cstdint>

namespace lattiscope::host {

// The standard reason phrase of an HTTP status code; empty when the code has none.
const char* reasonPhrase(uint16_t status);

} // namespace lattiscope::host

#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace lattiscope::host {

// Text encodings the host's HTTP paths read and write.

// Decodes %XX escapes; a '%' that does not start an escape stays as it is.
std::string percentDecoded(std::string_view text);

// Standard Base64 (A–Z a–z 0–9 + /). Written by hand (data: URLs), it may hold white space
// and lack its padding; a value another program encoded must be exact.
enum class Base64Padding { Optional, Required };
std::optional<std::string> base64Decoded(std::string_view text, Base64Padding padding);
std::string base64Encoded(std::string_view bytes);

} // namespace lattiscope::host

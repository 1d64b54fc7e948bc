#pragma once

#include <QByteArray>
#include <optional>
#include <string_view>

namespace lattiscope {

// Bytes from exact Base64 (A–Z a–z 0–9 + /, padded, no white space), as the host encodes
// bodies; none when the text is anything else. Qt's own decoder takes about three times as
// long on a 64 KiB body.
std::optional<QByteArray> base64Decoded(std::string_view text);

} // namespace lattiscope

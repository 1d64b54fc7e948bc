#include "host/DataUrl.h"

#include "host/AsciiCase.h"
#include "host/TextCodecs.h"

#include <cstdint>
#include <optional>
#include <string>

namespace lattiscope::host {

namespace {

constexpr std::string_view kAsciiSpace = " \t\n\f\r";

std::string_view trimmed(std::string_view s) {
    size_t first = s.find_first_not_of(kAsciiSpace);
    if (first == std::string_view::npos) return {};
    return s.substr(first, s.find_last_not_of(kAsciiSpace) - first + 1);
}

} // namespace

Response dataUrlResponse(std::string_view rest) {
    size_t comma = rest.find(',');
    if (comma == std::string_view::npos) throw FetchError("failed to process data url");
    std::string mediaType(trimmed(rest.substr(0, comma)));
    std::string body = percentDecoded(rest.substr(comma + 1));

    // A trailing ";base64" (any case, spaces allowed before it) marks an encoded body.
    std::string lower = lowered(mediaType);
    if (lower.ends_with("base64")) {
        size_t end = lower.find_last_not_of(' ', lower.size() - 7);
        if (end != std::string::npos && lower[end] == ';') {
            mediaType = std::string(trimmed(std::string_view(mediaType).substr(0, end)));
            auto decoded = base64Decoded(body, Base64Padding::Optional);
            if (!decoded) throw FetchError("failed to decode data url into bytes");
            body = std::move(*decoded);
        }
    }
    if (mediaType.starts_with(';')) mediaType = "text/plain" + mediaType;
    if (mediaType.empty()) mediaType = "text/plain;charset=US-ASCII";
    // A placeholder: the caller expects an http URL, and a data: URL may be huge.
    return {200, {{"content-type", mediaType}}, "http://localhost/", std::move(body)};
}

} // namespace lattiscope::host

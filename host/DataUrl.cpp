#include "host/DataUrl.h"

#include "host/AsciiCase.h"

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

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A '%' that does not start an escape stays as it is.
std::string percentDecoded(std::string_view s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        int high = -1, low = -1;
        if (s[i] == '%' && i + 2 < s.size()) {
            high = hexDigit(s[i + 1]);
            low = hexDigit(s[i + 2]);
        }
        if (high < 0 || low < 0) {
            out += s[i];
            continue;
        }
        out += char(high << 4 | low);
        i += 2;
    }
    return out;
}

// Base64 that tolerates white space and missing padding, as data: URLs are written by hand.
std::optional<std::string> base64Decoded(std::string_view text) {
    std::string s;
    for (char c : text)
        if (kAsciiSpace.find(c) == std::string_view::npos) s += c;
    if (s.size() % 4 == 0 && s.ends_with('=')) s.pop_back();
    if (s.size() % 4 == 0 && s.ends_with('=')) s.pop_back();
    if (s.size() % 4 == 1) return std::nullopt;
    constexpr std::string_view alphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    uint32_t bits = 0;
    int count = 0;
    for (char c : s) {
        size_t value = alphabet.find(c);
        if (value == std::string_view::npos) return std::nullopt;
        bits = bits << 6 | uint32_t(value);
        count += 6;
        if (count >= 8) {
            count -= 8;
            out += char((bits >> count) & 0xFF);
        }
    }
    return out;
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
            auto decoded = base64Decoded(body);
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

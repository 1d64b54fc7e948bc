#include "host/TextCodecs.h"

#include <cstdint>

namespace lattiscope::host {

namespace {

constexpr std::string_view kAsciiSpace = " \t\n\f\r";
constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

} // namespace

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

std::optional<std::string> base64Decoded(std::string_view text, Base64Padding padding) {
    std::string s;
    if (padding == Base64Padding::Optional) {
        for (char c : text)
            if (kAsciiSpace.find(c) == std::string_view::npos) s += c;
    } else {
        s = text;
        if (s.size() % 4 != 0) return std::nullopt;
    }
    if (s.size() % 4 == 0) // one or two '=' pad the last group
        for (int pad = 0; pad < 2 && s.ends_with('='); ++pad)
            s.pop_back();
    if (s.size() % 4 == 1) return std::nullopt;
    std::string out;
    uint32_t bits = 0;
    int count = 0;
    for (char c : s) {
        size_t value = kAlphabet.find(c);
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

std::string base64Encoded(std::string_view bytes) {
    std::string out;
    size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        uint32_t n = uint8_t(bytes[i]) << 16 | uint8_t(bytes[i + 1]) << 8 | uint8_t(bytes[i + 2]);
        for (int shift : {18, 12, 6, 0})
            out += kAlphabet[(n >> shift) & 63];
    }
    if (size_t rest = bytes.size() - i) {
        uint32_t n = uint8_t(bytes[i]) << 16 | (rest == 2 ? uint8_t(bytes[i + 1]) << 8 : 0);
        out += kAlphabet[(n >> 18) & 63];
        out += kAlphabet[(n >> 12) & 63];
        out += rest == 2 ? kAlphabet[(n >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

} // namespace lattiscope::host

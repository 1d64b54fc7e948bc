#include "core/values/NumberFormat.h"

#include <charconv>
#include <cmath>
#include <string_view>

namespace lattiscope {

namespace {

void appendExponent(std::string& out, int exponent) {
    out += 'e';
    out += exponent < 0 ? '-' : '+';
    char buf[8];
    const auto result = std::to_chars(buf, buf + sizeof buf, exponent < 0 ? -exponent : exponent);
    out.append(buf, result.ptr);
}

} // namespace

void appendNumber(std::string& out, double value) {
    if (std::isnan(value)) {
        out += "NaN";
        return;
    }
    if (std::isinf(value)) {
        out += value < 0 ? "-Infinity" : "Infinity";
        return;
    }
    // Covers -0 as well, which JavaScript prints without its sign.
    if (value == 0) {
        out += '0';
        return;
    }
    if (value < 0) {
        out += '-';
        value = -value;
    }

    // Scientific form gives the shortest round-trip digits with a decimal exponent, which is the
    // (digits, k, n) triple the JavaScript algorithm starts from; "d.ddde+XX" or "de-XX".
    char buf[32];
    const char* const end =
        std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific).ptr;
    const std::string_view text(buf, end - buf);
    const auto ePos = text.find('e');

    char digitBuf[20];
    int k = 0;
    for (char c : text.substr(0, ePos)) {
        if (c != '.') digitBuf[k++] = c;
    }
    const std::string_view digits(digitBuf, k);

    // from_chars rejects a leading '+', so skip the sign and apply it by hand.
    const char sign = text[ePos + 1];
    int exponent = 0;
    std::from_chars(text.data() + ePos + 2, end, exponent);
    if (sign == '-') exponent = -exponent;
    const int n = exponent + 1; // position of the decimal point relative to the digits

    if (k <= n && n <= 21) {
        out += digits;
        out.append(n - k, '0');
    } else if (0 < n && n <= 21) {
        out += digits.substr(0, n);
        out += '.';
        out += digits.substr(n);
    } else if (-6 < n && n <= 0) {
        out += "0.";
        out.append(-n, '0');
        out += digits;
    } else {
        out += digits[0];
        if (k > 1) {
            out += '.';
            out += digits.substr(1);
        }
        appendExponent(out, n - 1);
    }
}

std::string formatNumber(double value) {
    std::string out;
    appendNumber(out, value);
    return out;
}

} // namespace lattiscope

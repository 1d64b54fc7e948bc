/*
 * Turns text into numbers and back for the Utils nodes. readNumber reads the whole trimmed text,
 * stringToInt rounds that result down, and fitInt checks that it fits an int64_t.
 * stringToIntInBase and stringToFloat instead read only the longest valid prefix after leading
 * white space. intToString writes an int64_t in bases 2 to 36, and toInt turns a failed fit into
 * an Error that names the node.
 */
#include "packages/utils/NumberFunctions.h"

#include "core/values/Error.h"
#include "packages/utils/TextFunctions.h"

#include <QRegularExpression>
#include <cmath>
#include <limits>

namespace lattiscope::numbers {

namespace {

// Letters count from 10, as in "ff" in base 16 → 15·16 + 15 = 255. The sum is a double, so long
// runs lose precision instead of failing.
std::optional<double> readDigits(QStringView digits, int base) {
    if (digits.isEmpty()) return std::nullopt;
    double value = 0;
    for (QChar c : digits) {
        int d = c.isDigit() ? c.digitValue() : c.toLower().unicode() - 'a' + 10;
        if (d < 0 || d >= base) return std::nullopt;
        value = value * base + d;
    }
    return value;
}

double parseDecimal(QStringView text) {
    return QString::fromRawData(text.data(), text.size()).toDouble(); // C locale, full text
}

} // namespace

std::optional<double> readNumber(const QString& input) {
    QString text = text::trimmed(input);
    // Empty or all white space reads as 0, not as nothing.
    if (text.isEmpty()) return 0.0;
    // Accepts "1.", ".5" and "2e-3", but not a lone "." or an exponent without digits.
    static const QRegularExpression decimal(R"(^[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?$)");
    static const QRegularExpression infinity(R"(^[+-]?Infinity$)");
    if (decimal.match(text).hasMatch()) return parseDecimal(text);
    if (infinity.match(text).hasMatch()) return text.startsWith('-') ? -INFINITY : INFINITY;
    // The size check rejects a bare "0x", which has no digits.
    if (text.size() > 2 && text[0] == '0') {
        QChar prefix = text[1].toLower();
        int base = prefix == 'x' ? 16 : prefix == 'o' ? 8 : prefix == 'b' ? 2 : 0;
        if (base) return readDigits(QStringView(text).mid(2), base);
    }
    return std::nullopt;
}

namespace {
// -2^63 is a double that is exactly an Int, so it passes; conversion truncates toward zero.
std::optional<int64_t> fitInt(double value) {
    // 2^63 is the first double beyond an Int.
    if (!std::isfinite(value) || value < -9223372036854775808.0 || value >= 9223372036854775808.0)
        return std::nullopt;
    return int64_t(value);
}
} // namespace

std::optional<int64_t> stringToInt(const QString& text) {
    if (text.isEmpty()) return std::nullopt;
    auto number = readNumber(text);
    if (!number) return std::nullopt;
    // Rounding down, not toward zero: "-1.5" gives -2.
    return fitInt(std::floor(*number));
}

std::optional<int64_t> stringToIntInBase(const QString& input, int64_t base) {
    qsizetype i = 0;
    while (i < input.size() && text::isWhiteSpace(input[i]))
        ++i;
    bool negative = false;
    if (i < input.size() && (input[i] == '+' || input[i] == '-')) negative = input[i++] == '-';
    if (base != 0 && (base < 2 || base > 36)) return std::nullopt;
    // The "0x" prefix is skipped only in base 0 or 16. In base 10, "0x1" reads 0 and stops at the
    // x.
    bool hexPrefix = i + 1 < input.size() && input[i] == '0' && input[i + 1].toLower() == 'x';
    if ((base == 0 || base == 16) && hexPrefix) {
        i += 2;
        base = 16;
    }
    if (base == 0) base = 10;
    // Accumulate exactly while it fits; a longer run does not fit an Int.
    unsigned __int128 value = 0;
    qsizetype start = i;
    for (; i < input.size(); ++i) {
        QChar c = input[i];
        // Non-ASCII digits and letters get 99, which is at least any base and so ends the run.
        int d = c.isDigit() && c.unicode() < 128    ? c.digitValue()
                : c.unicode() < 128 && c.isLetter() ? c.toLower().unicode() - 'a' + 10
                                                    : 99;
        if (d >= base) break;
        value = value * unsigned(base) + unsigned(d);
        // The bound is 2^63 so that -2^63 stays reachable. A run past it gives nothing rather than
        // a shorter prefix. Since the value is at most 2^63 before each step, multiplying by 36
        // cannot overflow 128 bits.
        if (value > (unsigned __int128)(std::numeric_limits<int64_t>::max()) + 1)
            return std::nullopt;
    }
    // No digits read gives nothing: "0x" in base 0 skips the prefix and finds none.
    if (i == start) return std::nullopt;
    if (!negative && value > (unsigned __int128)std::numeric_limits<int64_t>::max())
        return std::nullopt;
    return negative ? int64_t(-(__int128)value) : int64_t(value);
}

std::optional<double> stringToFloat(const QString& input) {
    qsizetype i = 0;
    while (i < input.size() && text::isWhiteSpace(input[i]))
        ++i;
    QStringView rest = QStringView(input).mid(i);
    // Reads the longest prefix: "12abc" → 12 and "1e" → 1, since the exponent needs digits.
    static const QRegularExpression prefix(R"(^[+-]?(Infinity|(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?))");
    auto match = prefix.match(rest.toString());
    if (!match.hasMatch()) return std::nullopt;
    QStringView number = match.capturedView(0);
    if (number.endsWith(u"Infinity")) return number.startsWith('-') ? -INFINITY : INFINITY;
    return parseDecimal(number);
}

QString intToString(int64_t value, int64_t base) {
    if (base < 2 || base > 36) throw Error("The base must be from 2 to 36");
    if (value == 0) return "0";
    bool negative = value < 0;
    // Negating in unsigned arithmetic makes INT64_MIN's magnitude 2^63 without overflow.
    uint64_t magnitude = negative ? uint64_t(0) - uint64_t(value) : uint64_t(value);
    QString digits;
    // Digits come least significant first, so each is prepended: 255 in base 16 → "f", then "ff".
    for (; magnitude; magnitude /= uint64_t(base))
        digits.prepend(QChar("0123456789abcdefghijklmnopqrstuvwxyz"[magnitude % uint64_t(base)]));
    return negative ? "-" + digits : digits;
}

double roundHalfUp(double value) {
    if (!std::isfinite(value)) return value;
    double down = std::floor(value);
    // -2.5: floor is -3 and the difference is 0.5, so -2.
    return value - down >= 0.5 ? down + 1 : down;
}

int64_t toInt(double value, const char* node) {
    if (auto fitted = fitInt(value)) return *fitted;
    throw Error(QString(node) + ": the result does not fit an Int");
}

} // namespace lattiscope::numbers

#pragma once

#include <QString>
#include <cstdint>
#include <optional>

// Number reading, writing and rounding of the Utils nodes.
namespace lattiscope::numbers {

// The whole text (trimmed) as a number: decimal with sign, fraction and exponent, "0x", "0o"
// or "0b" digits, or Infinity; white space only reads as 0; anything else is nothing.
std::optional<double> readNumber(const QString& text);
// "String to Int": nothing for the empty text, else readNumber rounded down; nothing when
// that does not fit an Int.
std::optional<int64_t> stringToInt(const QString& text);
// The longest leading run of digits in the base (0: 10, or 16 after "0x").
std::optional<int64_t> stringToIntInBase(const QString& text, int64_t base);
// The longest leading decimal number (or Infinity) after leading white space.
std::optional<double> stringToFloat(const QString& text);

// Text in a base from 2 to 36 with lower-case digits; fails outside that range.
QString intToString(int64_t value, int64_t base);

// Rounded to the nearest integer, halves upward (2.5 → 3, -2.5 → -2).
double roundHalfUp(double value);
// A Float as an Int; fails for values an Int cannot hold (NaN, infinities, out of range).
int64_t toInt(double value, const char* node);

} // namespace lattiscope::numbers

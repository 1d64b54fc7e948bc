#pragma once

#include "core/values/JsonText.h"

#include <algorithm>
#include <boost/json/object.hpp>
#include <boost/json/parse.hpp>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>

namespace lattiscope {

// Typed readers of one member of a JSON record a peer sent: a member that is absent or of
// another type reads as nothing (no text, false, no record), so a malformed message never
// throws here; what is required is checked by the caller, who can say what was missing.

inline std::optional<QString> optionalTextIn(const boost::json::object& record,
                                             std::string_view key) {
    const boost::json::value* value = record.if_contains(key);
    if (!value || !value->is_string()) return std::nullopt;
    return fromJsonText(value->get_string());
}

// Empty when there is no text.
inline QString textIn(const boost::json::object& record, std::string_view key) {
    return optionalTextIn(record, key).value_or(QString());
}

// True only for the member `true`.
inline bool flagIn(const boost::json::object& record, std::string_view key) {
    const boost::json::value* value = record.if_contains(key);
    return value && value->is_bool() && value->get_bool();
}

inline const boost::json::object* objectIn(const boost::json::object& record,
                                           std::string_view key) {
    const boost::json::value* value = record.if_contains(key);
    return value ? value->if_object() : nullptr;
}

// A number's whole part (3.7 reads as 3) when it lies within [least, most]; nothing for NaN,
// infinities and anything outside. The range is checked on the double before it is converted:
// converting one that no int64_t holds (1e300) is undefined.
inline std::optional<int64_t>
wholeNumberWithin(double number, int64_t least = std::numeric_limits<int64_t>::min(),
                  int64_t most = std::numeric_limits<int64_t>::max()) {
    constexpr double kBeyondInt64 = 9223372036854775808.0; // 2^63
    if (!std::isfinite(number)) return std::nullopt;
    double whole = std::trunc(number);
    if (whole < -kBeyondInt64 || whole >= kBeyondInt64) return std::nullopt;
    auto converted = int64_t(whole);
    if (converted < least || converted > most) return std::nullopt;
    return converted;
}

// A peer's number as a whole number, as above; nothing when it is not a number.
inline std::optional<int64_t> wholeNumberOf(const boost::json::value& value,
                                            int64_t least = std::numeric_limits<int64_t>::min(),
                                            int64_t most = std::numeric_limits<int64_t>::max()) {
    if (value.is_double()) return wholeNumberWithin(value.get_double(), least, most);
    boost::system::error_code beyondInt64;
    auto whole = value.is_number() ? value.to_number<int64_t>(beyondInt64) : 0;
    if (!value.is_number() || beyondInt64 || whole < least || whole > most) return std::nullopt;
    return whole;
}

inline std::optional<int64_t> wholeNumberIn(const boost::json::object& record, std::string_view key,
                                            int64_t least = std::numeric_limits<int64_t>::min(),
                                            int64_t most = std::numeric_limits<int64_t>::max()) {
    const boost::json::value* value = record.if_contains(key);
    return value ? wholeNumberOf(*value, least, most) : std::nullopt;
}

// A duration a peer sent as a number of units (seconds: 1000 ms each), held within
// [shortest, longest]: a peer's 0.001 or 1e300 becomes the nearest bound, so a timer set from
// it neither spins nor overflows. Nothing when it is not a positive number.
inline std::optional<std::chrono::milliseconds> durationIn(const boost::json::object& record,
                                                           std::string_view key, double unitMs,
                                                           std::chrono::milliseconds shortest,
                                                           std::chrono::milliseconds longest) {
    const boost::json::value* value = record.if_contains(key);
    if (!value || !value->is_number()) return std::nullopt;
    double ms = value->to_number<double>() * unitMs;
    if (!(ms > 0)) return std::nullopt;
    return std::chrono::milliseconds(
        int64_t(std::clamp(ms, double(shortest.count()), double(longest.count()))));
}

// A record written as JSON text (a listener hands a peer's event on to its run as text); none
// when the text is not a JSON object.
inline std::optional<boost::json::object> jsonObjectOfText(const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    boost::system::error_code malformed;
    boost::json::value parsed =
        boost::json::parse(std::string_view(utf8.constData(), size_t(utf8.size())), malformed);
    if (malformed || !parsed.is_object()) return std::nullopt;
    return std::move(parsed.get_object());
}

} // namespace lattiscope

#pragma once

#include "core/JsonText.h"

#include <boost/json/object.hpp>
#include <boost/json/parse.hpp>
#include <cstdint>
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

// A number's whole part (3.7 reads as 3).
inline std::optional<int64_t> wholeNumberIn(const boost::json::object& record,
                                            std::string_view key) {
    const boost::json::value* value = record.if_contains(key);
    if (!value || !value->is_number()) return std::nullopt;
    boost::system::error_code notANumber;
    double number = value->to_number<double>(notANumber);
    if (notANumber) return std::nullopt;
    return int64_t(number);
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

#pragma once

#include <QString>
#include <boost/json/string.hpp>
#include <boost/json/value.hpp>

namespace lattiscope {

// Text between Qt and JSON documents: UTF-8 with its length, so nothing is cut at a NUL.
inline QString fromJsonText(boost::json::string_view s) {
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

inline boost::json::string toJsonText(const QString& s) {
    QByteArray utf8 = s.toUtf8();
    return boost::json::string(utf8.constData(), size_t(utf8.size()));
}

// The text of a string value; empty for any other value.
inline QString stringValueText(const boost::json::value& v) {
    return v.is_string() ? fromJsonText(v.get_string()) : QString();
}

} // namespace lattiscope

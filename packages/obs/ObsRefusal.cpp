#include "packages/obs/ObsRefusal.h"

#include "core/values/JsonText.h"
#include "packages/obs/ObsClient.h"

#include <QRegularExpression>
#include <optional>

namespace lattiscope {

namespace {

constexpr int64_t kResourceNotFound = 600;

// The kind of thing each name field of a request names.
const std::pair<const char*, const char*> kNameFields[] = {
    {"sceneName", "scene"},
    {"destinationSceneName", "scene"},
    {"inputName", "input"},
    {"sourceName", "source"},
};

// OBS finds scenes and inputs as sources, so it says "source" for all three: the request's
// field holding the name tells which one the user meant.
QString kindNamed(const QString& name, const boost::json::object& request) {
    for (const auto& [field, kind] : kNameFields)
        if (const auto* value = request.if_contains(field);
            value && value->is_string() && fromJsonText(value->get_string()) == name)
            return kind;
    return "source";
}

std::optional<QString> plainNotFound(const QString& comment, const boost::json::object& request) {
    static const QRegularExpression source("^No source was found by the name of `(.*)`\\.?$");
    static const QRegularExpression filter(
        "^No filter was found in the source `(.*)` with the name `(.*)`\\.?$");
    if (auto match = source.match(comment); match.hasMatch())
        return QString("OBS has no %1 \"%2\"")
            .arg(kindNamed(match.captured(1), request), match.captured(1));
    if (auto match = filter.match(comment); match.hasMatch())
        return QString("OBS has no filter \"%1\" on source \"%2\"")
            .arg(match.captured(2), match.captured(1));
    return std::nullopt;
}

} // namespace

QString obsRefusalText(const ObsResponse& response, const boost::json::object& request) {
    if (response.code == kResourceNotFound)
        if (auto plain = plainNotFound(response.comment, request)) return *plain;
    QString status = QString::number(response.code);
    if (QString name = obsStatusName(response.code); !name.isEmpty()) status += ' ' + name;
    QString message = QString("OBS refused %1 (%2)").arg(response.requestType, status);
    if (!response.comment.isEmpty()) message += ": " + response.comment;
    return message;
}

} // namespace lattiscope

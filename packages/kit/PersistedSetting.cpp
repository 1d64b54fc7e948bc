#include "packages/kit/PersistedSetting.h"

#include "core/JsonWriter.h"
#include "core/KeyValueStore.h"
#include "packages/kit/KitLog.h"

#include <boost/json/parse.hpp>

namespace lattiscope {

std::optional<boost::json::value> readStoredJson(KeyValueStore* store, const QString& key) {
    auto text = store ? store->get(key) : std::nullopt;
    if (!text) return std::nullopt;
    boost::system::error_code error;
    boost::json::value json = boost::json::parse(text->toStdString(), error);
    if (error) {
        logMalformedSetting(key, "not JSON");
        return std::nullopt;
    }
    return json;
}

void writeStoredJson(KeyValueStore* store, const QString& key, const boost::json::value& json) {
    if (!store) return;
    try {
        store->set(key, QString::fromStdString(writeJson(json)));
    } catch (const std::exception& e) {
        qCWarning(lcSettings).noquote() << "Could not save the setting" << key << ":" << e.what();
    }
}

void logMalformedSetting(const QString& key, const QString& why) {
    qCWarning(lcSettings).noquote() << "The stored setting" << key << "is ignored:" << why;
}

} // namespace lattiscope

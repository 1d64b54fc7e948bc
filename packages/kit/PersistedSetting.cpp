/*
 * Stores settings as JSON text in a key-value store and turns that JSON into typed values and
 * back. The read, write, update and remove helpers each do nothing when the store is null, and
 * they log store failures rather than throw them, so a setting keeps working in memory for the run
 * without a working store. Each codec pairs a reader, which returns the value or a short reason
 * that ends up in the log line, with a writer. PersistedSetting drives the codecs: it adopts what
 * the reader accepts and saves whatever the writer produces.
 */
#include "packages/kit/PersistedSetting.h"

#include "core/services/KeyValueStore.h"
#include "core/values/JsonText.h"
#include "core/values/JsonWriter.h"
#include "packages/kit/KitLog.h"

#include <boost/json/array.hpp>
#include <boost/json/parse.hpp>

namespace lattiscope {

// A parse failure is reported through the error code rather than an exception, so malformed text
// yields none instead of throwing.
std::optional<boost::json::value> parseStoredText(const QString& text) {
    boost::system::error_code error;
    boost::json::value json = boost::json::parse(text.toStdString(), error);
    if (error) return std::nullopt;
    return json;
}

// A null store and an absent key both give none without a log line, and only text that is present
// but does not parse is logged, so a first run with no saved value stays quiet.
std::optional<boost::json::value> readStoredJson(KeyValueStore* store, const QString& key) {
    auto text = store ? store->get(key) : std::nullopt;
    if (!text) return std::nullopt;
    auto json = parseStoredText(*text);
    if (!json) logMalformedSetting(key, "not JSON");
    return json;
}

void writeStoredJson(KeyValueStore* store, const QString& key, const boost::json::value& json) {
    if (!store) return;
    // Any std::exception from the store is caught and logged, so a caller such as
    // PersistedSetting::set keeps its new value in memory even when saving fails.
    try {
        store->set(key, QString::fromStdString(writeJson(json)));
    } catch (const std::exception& e) {
        qCWarning(lcSettings).noquote() << "Could not save the setting" << key << ":" << e.what();
    }
}

void updateStoredJson(
    KeyValueStore* store, const QString& key,
    const std::function<boost::json::value(const std::optional<boost::json::value>&)>& change) {
    if (!store) return;
    try {
        // The store hands over the text it holds now and saves what the callback returns, so the
        // change is applied to the latest saved value. Text that does not parse reaches `change`
        // as none and is not logged here, which lets the caller start from its own in-memory
        // value.
        store->update(key, [&](const std::optional<QString>& text) {
            std::optional<boost::json::value> json = text ? parseStoredText(*text) : std::nullopt;
            return QString::fromStdString(writeJson(change(json)));
        });
    } catch (const std::exception& e) {
        qCWarning(lcSettings).noquote() << "Could not save the setting" << key << ":" << e.what();
    }
}

void removeStoredJson(KeyValueStore* store, const QString& key) {
    if (!store) return;
    try {
        store->remove(key);
    } catch (const std::exception& e) {
        qCWarning(lcSettings).noquote() << "Could not remove the setting" << key << ":" << e.what();
    }
}

void logMalformedSetting(const QString& key, const QString& why) {
    qCWarning(lcSettings).noquote() << "The stored setting" << key << "is ignored:" << why;
}

namespace {

// Accepts only numbers that convert exactly to int64_t: 42 and 42.0 both give 42, while 42.5, a
// value beyond the int64_t range, the string "42" or a boolean give none.
std::optional<int64_t> wholeNumberOf(const boost::json::value& json) {
    boost::system::error_code notWhole;
    int64_t n = json.is_number() ? json.to_number<int64_t>(notWhole) : 0;
    if (!json.is_number() || notWhole) return std::nullopt;
    return n;
}

// A JSON array whose items all read as T, or why not.
template <typename T>
SettingCodec<std::vector<T>>
listCodec(const char* itemShape,
          std::function<std::optional<T>(const boost::json::value&)> readItem,
          std::function<boost::json::value(const T&)> writeItem) {
    // One item that does not read rejects the whole list rather than being skipped: [1, "x", 3]
    // under the whole-number codec gives "an item is not a whole number", and the setting keeps
    // its default. An empty array reads as an empty list.
    return {[=](const boost::json::value& json) -> std::variant<std::vector<T>, QString> {
                const boost::json::array* items = json.if_array();
                if (!items) return QString("not a list");
                std::vector<T> list;
                for (const auto& item : *items) {
                    auto read = readItem(item);
                    if (!read) return QString("an item is not %1").arg(itemShape);
                    list.push_back(std::move(*read));
                }
                return list;
            },
            [=](const std::vector<T>& list) {
                // Items are written in list order, so a value that is read and written back keeps
                // its order.
                boost::json::array items;
                for (const T& item : list)
                    items.push_back(writeItem(item));
                return boost::json::value(std::move(items));
            }};
}

} // namespace

SettingCodec<std::vector<int64_t>> wholeNumberListCodec() {
    return listCodec<int64_t>("a whole number", wholeNumberOf,
                              [](const int64_t& n) { return boost::json::value(n); });
}

SettingCodec<std::vector<QString>> textListCodec() {
    return listCodec<QString>(
        "a text",
        [](const boost::json::value& item) -> std::optional<QString> {
            if (!item.is_string()) return std::nullopt;
            return stringValueText(item);
        },
        [](const QString& text) { return boost::json::value(toJsonText(text)); });
}

SettingCodec<std::optional<QString>> optionalTextCodec() {
    return {[](const boost::json::value& json) -> std::variant<std::optional<QString>, QString> {
                // JSON null is the stored form of a cleared text; any other non-string, such as a
                // number, is malformed.
                if (json.is_null()) return std::optional<QString>();
                if (!json.is_string()) return QString("not a text");
                return std::optional(stringValueText(json));
            },
            [](const std::optional<QString>& text) -> boost::json::value {
                if (!text) return nullptr;
                return toJsonText(*text);
            }};
}

SettingCodec<bool> flagCodec() {
    return {[](const boost::json::value& json) -> std::variant<bool, QString> {
                // Only JSON true and false are accepted; 0, 1 or the string "true" are reported as
                // malformed.
                if (!json.is_bool()) return QString("not true or false");
                return json.get_bool();
            },
            [](const bool& on) -> boost::json::value { return on; }};
}

SettingCodec<std::optional<int64_t>> optionalWholeNumberCodec() {
    return {[](const boost::json::value& json) -> std::variant<std::optional<int64_t>, QString> {
                // Null reads as no number; any other value follows the same exact-conversion rule
                // as list items, so 8080.0 reads as 8080 and "8080" is rejected.
                if (json.is_null()) return std::optional<int64_t>();
                auto n = wholeNumberOf(json);
                if (!n) return QString("not a whole number");
                return n;
            },
            [](const std::optional<int64_t>& n) -> boost::json::value {
                // A missing number is written as JSON null, which the reader above turns back into
                // none.
                if (!n) return nullptr;
                return *n;
            }};
}

} // namespace lattiscope

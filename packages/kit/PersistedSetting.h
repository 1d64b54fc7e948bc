#pragma once

#include <QString>
#include <boost/json/value.hpp>
#include <cstdint>
#include <functional>
#include <optional>
#include <variant>
#include <vector>

namespace lattiscope {

class KeyValueStore;

// The JSON a stored text holds; none when it is not JSON.
std::optional<boost::json::value> parseStoredText(const QString& text);
// The JSON stored under the key; none when absent or not JSON (logged, naming the key).
std::optional<boost::json::value> readStoredJson(KeyValueStore* store, const QString& key);
// Writes the JSON whole as one store write; a failure is logged and the old value stays.
void writeStoredJson(KeyValueStore* store, const QString& key, const boost::json::value& json);
// Changes the JSON under the key as the store holds it now, in one transaction: `change` gets
// it (none when absent or not JSON) and returns the new JSON. A failure is logged.
void updateStoredJson(
    KeyValueStore* store, const QString& key,
    const std::function<boost::json::value(const std::optional<boost::json::value>&)>& change);
// Removes the key; a failure is logged.
void removeStoredJson(KeyValueStore* store, const QString& key);
void logMalformedSetting(const QString& key, const QString& why);

// Turns a setting's JSON into its typed value (or says why it cannot) and back.
template <typename T> struct SettingCodec {
    std::function<std::variant<T, QString>(const boost::json::value&)> read;
    std::function<boost::json::value(const T&)> write;
};

// Lists of whole numbers (ports) and of texts (addresses), the shapes most settings take.
SettingCodec<std::vector<int64_t>> wholeNumberListCodec();
SettingCodec<std::vector<QString>> textListCodec();
// One text that may be absent (an address the user may clear).
SettingCodec<std::optional<QString>> optionalTextCodec();
// A truth value (a feature the user turns on or off).
SettingCodec<bool> flagCodec();
// One whole number that may be absent (the port of a server the user may stop).
SettingCodec<std::optional<int64_t>> optionalWholeNumberCodec();

// A package's setting kept as JSON under a store key: read once, checked against its shape
// (a malformed value is ignored with a log line and the default used), rewritten whole on
// every change. A change made with `update` starts from what the store holds at that moment,
// so another program's change to the same setting is kept.
template <typename T> class PersistedSetting {
public:
    PersistedSetting(KeyValueStore* store, QString key, T fallback, SettingCodec<T> codec)
        : store_(store), key_(std::move(key)), fallback_(fallback), value_(std::move(fallback)),
          codec_(std::move(codec)) {
        if (auto json = readStoredJson(store_, key_)) adopt(*json);
    }

    const T& value() const { return value_; }
    const QString& key() const { return key_; }
    void set(T value) {
        value_ = std::move(value);
        writeStoredJson(store_, key_, codec_.write(value_));
    }
    void update(const std::function<void(T&)>& change) {
        bool changed = false;
        updateStoredJson(store_, key_, [&](const std::optional<boost::json::value>& stored) {
            if (stored) adopt(*stored);
            change(value_);
            changed = true;
            return codec_.write(value_);
        });
        if (!changed) change(value_); // no store, or it could not be read: this run still has it
    }
    // Removes the key from the store; the value goes back to the default.
    void clear() {
        value_ = fallback_;
        removeStoredJson(store_, key_);
    }

private:
    // Takes the stored JSON when it has the setting's shape.
    void adopt(const boost::json::value& json) {
        auto read = codec_.read(json);
        if (auto* value = std::get_if<T>(&read))
            value_ = std::move(*value);
        else
            logMalformedSetting(key_, std::get<QString>(read));
    }

    KeyValueStore* store_;
    QString key_;
    T fallback_;
    T value_;
    SettingCodec<T> codec_;
};

} // namespace lattiscope

/*
 * Stores each account's connection switches under the "packages.twitch" setting. The value is a
 * JSON object keyed by user id, each value an object with optional boolean "eventsub" and "chat".
 * Decoding rejects the whole value with a message at the first malformed part; encoding writes
 * back only the switches that are set. add, remove and set each edit the list through the
 * setting's update.
 */
#include "packages/twitch/TwitchSwitches.h"

#include "core/values/JsonText.h"

#include <boost/json/object.hpp>

namespace lattiscope {

namespace json = boost::json;

namespace {

// Gives an empty optional when the key is absent, an error text when it is not a boolean, and the
// value otherwise. For example {"chat": "yes"} gives "\"chat\" is not true or false".
std::variant<std::optional<bool>, QString> readSwitch(const json::object& record, const char* key) {
    const json::value* value = record.if_contains(key);
    if (!value) return std::optional<bool>();
    if (!value->is_bool()) return QString("\"%1\" is not true or false").arg(key);
    return std::optional<bool>(value->get_bool());
}

SettingCodec<std::vector<StoredAccount>> storedAccountsCodec() {
    return {
        [](const json::value& value) -> std::variant<std::vector<StoredAccount>, QString> {
            const json::object* accounts = value.if_object();
            if (!accounts) return QString("not an object");
            std::vector<StoredAccount> entries;
            // Entries follow the object's insertion order, which boost::json::object keeps, so the
            // enable order survives a round trip.
            for (const auto& [userId, switches] : *accounts) {
                const json::object* record = switches.if_object();
                if (!record) return QString("an account's switches are not an object");
                // JSON keys are UTF-8, hence fromUtf8 with an explicit size.
                StoredAccount entry{QString::fromUtf8(userId.data(), qsizetype(userId.size())), {}};
                for (auto [key, target] : {std::pair{"eventsub", &entry.switches.eventsub},
                                           {"chat", &entry.switches.chat}}) {
                    auto read = readSwitch(*record, key);
                    if (auto* why = std::get_if<QString>(&read)) return *why;
                    *target = std::get<std::optional<bool>>(read);
                }
                entries.push_back(std::move(entry));
            }
            return entries;
        },
        [](const std::vector<StoredAccount>& entries) {
            json::object accounts;
            for (const StoredAccount& entry : entries) {
                json::object switches;
                // Unset switches stay absent, so "never chosen" stays distinct from false:
                // {eventsub true, chat unset} is written as {"eventsub": true}.
                if (entry.switches.eventsub) switches["eventsub"] = *entry.switches.eventsub;
                if (entry.switches.chat) switches["chat"] = *entry.switches.chat;
                // Equal user ids would share one key; add keeps the list free of them.
                accounts[entry.userId.toStdString()] = std::move(switches);
            }
            return json::value(std::move(accounts));
        }};
}

} // namespace

TwitchSwitches::TwitchSwitches(KeyValueStore* store)
    : setting_(store, "packages.twitch", {}, storedAccountsCodec()) {}

void TwitchSwitches::add(const QString& userId) {
    // An id already present returns before update, so its switches are kept.
    for (const StoredAccount& entry : entries())
        if (entry.userId == userId) return;
    setting_.update([&](std::vector<StoredAccount>& all) { all.push_back({userId, {}}); });
}

void TwitchSwitches::remove(const QString& userId) {
    setting_.update([&](std::vector<StoredAccount>& all) {
        // Removing an id that is not listed leaves the list as it was.
        std::erase_if(all, [&](const StoredAccount& entry) { return entry.userId == userId; });
    });
}

void TwitchSwitches::set(const QString& userId, TwitchConnection connection, bool keep) {
    // An id with no entry is not added; the call then changes nothing.
    setting_.update([&](std::vector<StoredAccount>& all) {
        for (StoredAccount& entry : all)
            if (entry.userId == userId)
                (connection == TwitchConnection::EventSub ? entry.switches.eventsub
                                                          : entry.switches.chat) = keep;
    });
}

} // namespace lattiscope

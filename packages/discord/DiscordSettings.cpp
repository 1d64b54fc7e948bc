/*
 * Keeps the Discord package's setting under "packages.discord". It holds each bot with an optional
 * start-up switch and, where no secret store holds it, a token in clear, plus the list of user
 * credential ids. discordCodec converts between that JSON and DiscordStored. Reads go through
 * bots() and users(), and every change goes through setting_.update. Bot tokens live in the secret
 * store under secretKey, and the constructor moves clear tokens there when the store keeps them.
 */
#include "packages/discord/DiscordSettings.h"

#include "core/values/JsonText.h"
#include "packages/kit/StoredSecret.h"

#include <algorithm>
#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

namespace lattiscope {

namespace json = boost::json;

namespace {

// The bot's id is its key in "bots". A gateway that is not a boolean rejects the whole setting,
// while a token that is not text is ignored.
std::variant<StoredBot, QString> readBot(json::string_view id, const json::value& value) {
    const json::object* record = value.if_object();
    if (!record) return QString("a bot's record is not an object");
    StoredBot bot{fromJsonText(id), std::nullopt};
    if (const json::value* gateway = record->if_contains("gateway")) {
        if (!gateway->is_bool()) return QString("a bot's \"gateway\" is not true or false");
        bot.gateway = gateway->get_bool();
    }
    if (const json::value* token = record->if_contains("token"); token && token->is_string())
        bot.clearToken = stringValueText(*token);
    return bot;
}

SettingCodec<DiscordStored> discordCodec() {
    return {[](const json::value& value) -> std::variant<DiscordStored, QString> {
                const json::object* whole = value.if_object();
                if (!whole) return QString("not an object");
                DiscordStored stored;
                // Both "bots" and "users" are optional; any malformed part returns its reason
                // instead of a partial result.
                if (const json::value* bots = whole->if_contains("bots")) {
                    if (!bots->is_object()) return QString("\"bots\" is not an object");
                    for (const auto& [id, record] : bots->get_object()) {
                        auto bot = readBot(id, record);
                        if (auto* why = std::get_if<QString>(&bot)) return *why;
                        stored.bots.push_back(std::get<StoredBot>(std::move(bot)));
                    }
                }
                if (const json::value* users = whole->if_contains("users")) {
                    if (!users->is_array()) return QString("\"users\" is not a list");
                    for (const json::value& user : users->get_array()) {
                        if (!user.is_string()) return QString("a user id is not a text");
                        // A duplicate user id is kept once, in first-seen order.
                        if (!std::ranges::count(stored.users, stringValueText(user)))
                            stored.users.push_back(stringValueText(user));
                    }
                }
                return stored;
            },
            [](const DiscordStored& stored) {
                json::object bots;
                for (const StoredBot& bot : stored.bots) {
                    json::object record;
                    // An unset switch is left out, so gatewaySwitch reads it as off.
                    if (bot.gateway) record["gateway"] = *bot.gateway;
                    // Only where no secret store took it: dropping it would lose the bot.
                    if (bot.clearToken) record["token"] = toJsonText(*bot.clearToken);
                    bots[toJsonText(bot.id)] = std::move(record);
                }
                json::array users;
                for (const QString& user : stored.users)
                    users.push_back(toJsonText(user));
                // Both members are written every time, even when empty.
                return json::value(json::object{{"bots", std::move(bots)}, {"users", users}});
            }};
}

} // namespace

DiscordSettings::DiscordSettings(KeyValueStore* store, SecretStore* secrets)
    : setting_(store, "packages.discord", {}, discordCodec()), secrets_(secrets) {
    // Each clear token the secret store keeps is dropped from the setting in one update; tokens it
    // does not keep stay in clear.
    std::vector<QString> moved;
    for (const StoredBot& bot : bots())
        if (bot.clearToken && moveClearSecret(secrets_, secretKey(bot.id), *bot.clearToken).kept)
            moved.push_back(bot.id);
    if (moved.empty()) return;
    setting_.update([&](DiscordStored& stored) {
        for (StoredBot& bot : stored.bots)
            if (std::ranges::count(moved, bot.id)) bot.clearToken.reset();
    });
}

QString DiscordSettings::secretKey(const QString& botId) {
    return "discord-bot-token-" + botId;
}

SecretSaved DiscordSettings::addBot(const QString& botId, const QString& token) {
    // The result tells the caller whether the secret was kept, for example false with "no secret
    // store" when there is none.
    SecretSaved saved =
        secrets_ ? secrets_->set(secretKey(botId), token) : SecretSaved{false, "no secret store"};
    // The bot is listed even when saving the token failed, and only once.
    if (!std::ranges::count(bots(), botId, &StoredBot::id))
        setting_.update([&](DiscordStored& stored) {
            // Listed without a clear token, so the token lives only in the secret store.
            stored.bots.push_back({botId, std::nullopt});
        });
    return saved;
}

void DiscordSettings::removeBot(const QString& botId) {
    if (secrets_) secrets_->remove(secretKey(botId));
    setting_.update([&](DiscordStored& stored) {
        std::erase_if(stored.bots, [&](const StoredBot& bot) { return bot.id == botId; });
    });
}

std::optional<QString> DiscordSettings::botToken(const QString& botId) const {
    // A clear token takes precedence; the secret store is read only when the setting holds none.
    for (const StoredBot& bot : bots())
        if (bot.id == botId && bot.clearToken) return bot.clearToken; // no secret store here
    return secrets_ ? secrets_->get(secretKey(botId)) : std::nullopt;
}

std::optional<QString> DiscordSettings::botIdForToken(const QString& token) const {
    // A linear search calling botToken for each bot; the first bot with that token wins.
    for (const StoredBot& bot : bots())
        if (botToken(bot.id) == token) return bot.id;
    return std::nullopt;
}

bool DiscordSettings::gatewaySwitch(const QString& botId) const {
    for (const StoredBot& bot : bots())
        if (bot.id == botId) return bot.gateway.value_or(false);
    return false;
}

void DiscordSettings::setGatewaySwitch(const QString& botId, bool open) {
    setting_.update([&](DiscordStored& stored) {
        // An unknown id changes nothing, though the update still runs.
        for (StoredBot& bot : stored.bots)
            if (bot.id == botId) bot.gateway = open;
    });
}

void DiscordSettings::addUser(const QString& credentialId) {
    // Ids are kept unique, as the codec does when reading.
    if (std::ranges::count(users(), credentialId)) return;
    setting_.update([&](DiscordStored& stored) { stored.users.push_back(credentialId); });
}

void DiscordSettings::removeUser(const QString& credentialId) {
    // Removes every equal entry.
    setting_.update([&](DiscordStored& stored) { std::erase(stored.users, credentialId); });
}

} // namespace lattiscope

/*
 * Keeps the Discord OAuth accounts and bot tokens in use. Each is checked against Discord with GET
 * /users/@me before it is kept. Accounts are loaded from the account service's credential and
 * stored together with the user Discord names. Bots are keyed by the user id Discord returns for
 * their token. A subscription to the client's refresh signal keeps each stored account's
 * credential current, and every addition or removal updates the settings and emits changed.
 */
#include "packages/discord/DiscordAuth.h"

#include "core/values/Error.h"
#include "core/values/JsonText.h"
#include "packages/discord/DiscordClient.h"
#include "packages/discord/DiscordSettings.h"
#include "packages/kit/PackageEnvironment.h"

#include <boost/json/object.hpp>

namespace lattiscope {

namespace json = boost::json;

// Both id and username must be present and be strings. One missing or of another type rejects the
// whole answer rather than leaving an empty field.
std::optional<DiscordUser> discordUserFrom(const json::value& answer) {
    const json::object* user = answer.if_object();
    if (!user) return std::nullopt;
    DiscordUser found;
    for (auto [key, target] : {std::pair{"id", &found.id}, {"username", &found.username}}) {
        const json::value* value = user->if_contains(key);
        if (!value || !value->is_string()) return std::nullopt;
        *target = stringValueText(*value);
    }
    return found;
}

DiscordAuth::DiscordAuth(AccountClient* account, DiscordClient& api, DiscordSettings& settings)
    : account_(account), api_(api), settings_(settings) {
    // Refreshed credentials for ids not enabled, or for entries holding no account, are ignored.
    refreshes_ = api_.refreshed().connect([this](const CredentialRecord& fresh) {
        auto it = accounts_.find(fresh.id);
        if (it != accounts_.end() && it->second) it->second->credential = fresh;
    });
}

const DiscordAccount* DiscordAuth::account(const QString& credentialId) const {
    auto it = accounts_.find(credentialId);
    return it != accounts_.end() && it->second ? &*it->second : nullptr;
}

// credentialId is taken by value, so the coroutine frame holds its own copy across the awaits.
Task<void> DiscordAuth::enableAccount(QString credentialId) {
    std::optional<DiscordAccount> loaded;
    QString provider = "discord";
    std::optional<CredentialRecord> credential;
    // With no account service, or no credential for the id, loaded stays empty; the entry is still
    // written, holding no account.
    if (account_) credential = co_await account_->getCredential(provider, credentialId);
    if (credential) {
        // The call may refresh the credential; the account keeps the fresh one.
        CredentialRecord current = *credential;
        // follow is connected only while this block runs. If the call below refreshes the
        // credential, current takes the fresh one and is stored instead of the one first read.
        Subscription follow = api_.refreshed().connect([&current](const CredentialRecord& fresh) {
            if (fresh.id == current.id) current = fresh;
        });
        QString route = "GET /users/@me";
        DiscordAuthorization authorization = *credential;
        DiscordAnswer answer = co_await api_.call(route, authorization);
        std::optional<DiscordUser> user = answer.ok() ? discordUserFrom(answer.body) : std::nullopt;
        // The throw comes before the entry is written, so a refused or unreadable answer leaves
        // accounts_ and the settings as they were.
        if (!user) throw Error(discordRefusal(route, answer));
        loaded = DiscordAccount{*user, current};
    }
    // operator[] overwrites, so enabling an id that is already enabled replaces its entry.
    accounts_[credentialId] = std::move(loaded);
    settings_.addUser(credentialId);
    changed_.emit();
}

void DiscordAuth::disableAccount(const QString& credentialId) {
    // erase returns how many entries it removed; an unknown id changes nothing and emits nothing.
    if (!accounts_.erase(credentialId)) return;
    settings_.removeUser(credentialId);
    changed_.emit();
}

const DiscordBot* DiscordAuth::bot(const QString& botId) const {
    auto it = bots_.find(botId);
    return it == bots_.end() ? nullptr : &it->second;
}

Task<bool> DiscordAuth::addBot(QString token) {
    // A token already held counts as success without asking Discord again.
    for (const auto& [id, bot] : bots_)
        if (bot.token == token) co_return true;
    QString route = "GET /users/@me";
    std::optional<DiscordUser> user;
    // Only Error is caught here: a failed call is logged and ends as false instead of throwing to
    // the caller.
    try {
        DiscordAuthorization authorization = BotToken{token};
        DiscordAnswer answer = co_await api_.call(route, authorization);
        if (answer.ok()) user = discordUserFrom(answer.body);
        if (!user)
            qCInfo(packageLog("discord")).noquote()
                << "The bot was not added:" << discordRefusal(route, answer);
    } catch (const Error& e) {
        qCInfo(packageLog("discord")).noquote() << "The bot was not added:" << e.message();
    }
    if (!user) co_return false;
    // Keyed by Discord's user id, so a second token for the same bot user replaces the first
    // entry. Settings are asked to keep the token in the same step.
    bots_[user->id] = DiscordBot{token, *user, settings_.addBot(user->id, token).notSaved()};
    changed_.emit();
    co_return true;
}

void DiscordAuth::removeBot(const QString& botId) {
    if (!bots_.erase(botId)) return;
    settings_.removeBot(botId);
    changed_.emit();
}

} // namespace lattiscope

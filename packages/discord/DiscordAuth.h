#pragma once

#include "core/engine/Signal.h"
#include "core/engine/Task.h"
#include "packages/kit/AccountClient.h"

#include <QString>
#include <boost/json/value.hpp>
#include <map>
#include <optional>

namespace lattiscope {

class DiscordClient;
class DiscordSettings;

// A Discord user as GET /users/@me names it.
struct DiscordUser {
    QString id;
    QString username;
};
// The user from Discord's answer; none when it is no user object.
std::optional<DiscordUser> discordUserFrom(const boost::json::value& answer);

struct DiscordAccount {
    DiscordUser data;
    CredentialRecord credential;
};

struct DiscordBot {
    QString token;
    DiscordUser data;
    QString notSaved; // why its token will not outlive this run; empty when it was kept
};

// The OAuth accounts in use, by credential id, and the bots, by their Discord user id. An
// account's entry exists from the moment it is enabled; it holds no account when the
// account service has no credential for it. A bot is listed only once Discord accepted its
// token.
class DiscordAuth {
public:
    DiscordAuth(AccountClient* account, DiscordClient& api, DiscordSettings& settings);

    const std::map<QString, std::optional<DiscordAccount>>& accounts() const { return accounts_; }
    const DiscordAccount* account(const QString& credentialId) const;
    bool isEnabled(const QString& credentialId) const { return accounts_.contains(credentialId); }
    // Loads the credential and its user, then keeps the entry and lists it in
    // "packages.discord". A failure keeps nothing.
    Task<void> enableAccount(QString credentialId);
    void disableAccount(const QString& credentialId);

    const std::map<QString, DiscordBot>& bots() const { return bots_; }
    const DiscordBot* bot(const QString& botId) const;
    // Asks Discord whose token it is and keeps the bot; a token already in use changes
    // nothing. False, with nothing kept, when Discord refuses the token or cannot be reached.
    Task<bool> addBot(QString token);
    // Forgets the bot and its token; a Gateway connection it has stays open.
    void removeBot(const QString& botId);

    // After every change of the accounts or the bots.
    Signal<>& changed() { return changed_; }

private:
    AccountClient* account_;
    DiscordClient& api_;
    DiscordSettings& settings_;
    std::map<QString, std::optional<DiscordAccount>> accounts_;
    std::map<QString, DiscordBot> bots_;
    Subscription refreshes_;
    Signal<> changed_;
};

} // namespace lattiscope

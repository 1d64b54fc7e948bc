#pragma once

#include "core/engine/Signal.h"
#include "core/engine/Task.h"
#include "packages/kit/AccountClient.h"
#include "packages/twitch/SharedOutcome.h"

#include <QString>
#include <map>
#include <memory>
#include <optional>
#include <set>

namespace lattiscope {

class HelixClient;
class TwitchSwitches;

// The Twitch user an account's own token belongs to.
struct TwitchUser {
    QString id;
    QString login;
    QString displayName;
};

struct TwitchAccount {
    TwitchUser data;
    CredentialRecord credential;
};

// The Twitch accounts in use, by Twitch user id. An entry exists from the moment the account
// is enabled; it holds no account while loading or when the account service has no
// credential for it.
class TwitchAuth {
public:
    TwitchAuth(AccountClient* account, HelixClient& helix, TwitchSwitches& switches);

    const std::map<QString, std::optional<TwitchAccount>>& accounts() const { return accounts_; }
    // The loaded account of that user id; none while loading, without data, not enabled or
    // when its login has expired.
    const TwitchAccount* account(const QString& userId) const;
    // The same, or fails with why there is none: "No Twitch account available!", or that the
    // login has expired.
    const TwitchAccount& usableAccount(const QString& userId) const;
    bool isEnabled(const QString& userId) const { return accounts_.contains(userId); }

    // An enabled account whose token Twitch refuses even after a refresh; the user must log
    // in again. Sessions end with it, as `account` no longer offers it.
    bool loginExpired(const QString& userId) const { return expired_.contains(userId); }
    void setLoginExpired(const QString& userId, bool expired);

    // Loads the account's credential and user record, then stores the entry and its key in
    // "packages.twitch". A failure stores nothing.
    Task<void> enableAccount(QString userId);
    // Forgets the entry and its key; connections it opened stay as they are.
    void disableAccount(const QString& userId);

    // After every change of `accounts`.
    Signal<>& changed() { return changed_; }

private:
    using Loader = SharedOutcome<std::optional<TwitchAccount>>;
    Task<std::optional<TwitchAccount>> load(QString userId);

    AccountClient* account_;
    HelixClient& helix_;
    TwitchSwitches& switches_;
    std::map<QString, std::optional<TwitchAccount>> accounts_;
    std::set<QString> expired_;
    // One load per account: later enables share the first one's result.
    std::map<QString, std::shared_ptr<Loader>> loaders_;
    Subscription refreshes_;
    Signal<> changed_;
};

} // namespace lattiscope

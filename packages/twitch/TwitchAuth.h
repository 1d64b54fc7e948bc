#pragma once

#include "core/Signal.h"
#include "core/Task.h"
#include "packages/kit/AccountClient.h"
#include "packages/twitch/SharedOutcome.h"

#include <QString>
#include <map>
#include <memory>
#include <optional>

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
    // The loaded account of that user id; none while loading, without data or not enabled.
    const TwitchAccount* account(const QString& userId) const;
    bool isEnabled(const QString& userId) const { return accounts_.contains(userId); }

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
    // One load per account: later enables share the first one's result.
    std::map<QString, std::shared_ptr<Loader>> loaders_;
    Subscription refreshes_;
    Signal<> changed_;
};

} // namespace lattiscope

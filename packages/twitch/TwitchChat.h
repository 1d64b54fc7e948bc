#pragma once

#include "core/engine/Signal.h"
#include "core/engine/Task.h"
#include "packages/twitch/ChatClient.h"

#include <QString>
#include <map>
#include <memory>

namespace lattiscope {

class AccountClient;
class TwitchAuth;

// The accounts' chat clients, by Twitch user id. A client is made on the account's first
// connect and kept afterwards, also while disconnected.
class TwitchChat {
public:
    TwitchChat(TwitchAuth& auth, AccountClient* account, QString address, ScheduleFn schedule);
    ~TwitchChat();

    // Connects the account's client and waits until it is logged in; fails when that login
    // fails. Nothing happens for an account that is not loaded or a client that is not
    // disconnected.
    Task<void> connectClient(QString userId);
    // The same for callers that do not wait: a failure goes to the log.
    void connectInBackground(const QString& userId);
    void disconnectClient(const QString& userId);

    // The account's client, null when it never connected.
    ChatClient* client(const QString& userId) const;

    // After any client's state changed.
    Signal<>& changed() { return changed_; }

private:
    struct Account;

    TwitchAuth& auth_;
    AccountClient* account_;
    QString address_;
    ScheduleFn schedule_;
    std::map<QString, std::unique_ptr<Account>> accounts_;
    Signal<> changed_;
    Subscription accountsChanged_;
};

} // namespace lattiscope

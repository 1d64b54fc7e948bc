#pragma once

#include "core/engine/Signal.h"
#include "core/engine/Task.h"
#include "packages/kit/Reconnect.h"
#include "packages/twitch/EventSubSession.h"

#include <QString>
#include <map>
#include <memory>
#include <vector>

namespace lattiscope {

class HelixClient;
class TwitchAuth;

// A subscription type and the version requested of it.
struct EventSubType {
    const char* type;
    const char* version;
};
// Every type a session subscribes to, in the order they are requested.
const std::vector<EventSubType>& eventSubTypes();

// The accounts' EventSub sessions, by Twitch user id.
class EventSub {
public:
    EventSub(TwitchAuth& auth, HelixClient& helix, QString address, ScheduleFn schedule);
    ~EventSub();

    // Opens the account's session; completes once the first welcome's subscriptions have all
    // been answered, and fails when the socket closes before a welcome. Nothing happens for
    // an account without a credential or with a session already open.
    Task<void> connectSocket(QString userId);
    // The same for callers that do not wait: a failure goes to the log.
    void connectInBackground(const QString& userId);
    void disconnectSocket(const QString& userId);

    // The account's session while it is welcomed; null otherwise.
    EventSubSession* liveSession(const QString& userId) const;
    // The account's connection state, null when it never connected.
    ConnectionStatus* status(const QString& userId) const;

    // After any session's state changed.
    Signal<>& changed() { return changed_; }

    // How a subscription Twitch refused with 429 (rate limit) is sent again, for as long as
    // its session lasts; after the last attempt the type stays unsubscribed, with a warning.
    static constexpr BackoffPolicy kRateLimitedRetry{std::chrono::seconds(2), 2,
                                                     std::chrono::seconds(60), 6};

private:
    struct Account;
    class Round;
    void subscribeAll(const QString& userId, const QString& sessionId);

    TwitchAuth& auth_;
    HelixClient& helix_;
    QString address_;
    ScheduleFn schedule_;
    std::map<QString, std::unique_ptr<Account>> accounts_;
    Signal<> changed_;
    Subscription accountsChanged_;
};

} // namespace lattiscope

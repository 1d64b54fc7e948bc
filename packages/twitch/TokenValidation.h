#pragma once

#include "core/engine/Signal.h"
#include "core/engine/Task.h"
#include "core/services/Fetch.h"
#include "packages/kit/Reconnect.h"

#include <QString>
#include <chrono>
#include <map>
#include <set>

namespace lattiscope {

class HelixClient;
class TwitchAuth;

// Asks Twitch whether each enabled account's token is still good, when the account is
// enabled and then every hour, as Twitch requires of apps. A refused token is refreshed once;
// when Twitch refuses the fresh one too, or there is none, the account's login has expired.
// A check Twitch does not answer changes nothing; the next one tries again. After the computer
// slept every account is checked at once: the hour's wait stood still meanwhile.
class TokenValidation {
public:
    TokenValidation(FetchFn fetch, QString idAddress, TwitchAuth& auth, HelixClient& helix,
                    ScheduleFn schedule);

    // After each check of that user id's token has ended.
    Signal<const QString&>& checked() { return checked_; }

    static constexpr std::chrono::milliseconds kInterval = std::chrono::hours(1);

private:
    enum class Verdict { Valid, Refused, Unanswered };

    // Starts checking accounts that were enabled, stops for those that were disabled.
    void follow();
    void start(const QString& userId);
    // Checks every followed account now, but none twice at a time.
    void checkAllNow();
    Task<void> check(QString userId);
    Task<Verdict> validate(QString token);

    FetchFn fetch_;
    QString address_;
    TwitchAuth& auth_;
    HelixClient& helix_;
    ScheduleFn schedule_;
    // The accounts being checked, each with its wait for the next check.
    std::map<QString, Subscription> next_;
    std::set<QString> checking_;
    Subscription accountChanges_, woke_;
    Signal<const QString&> checked_;
};

} // namespace lattiscope

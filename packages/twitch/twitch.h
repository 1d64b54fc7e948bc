#pragma once

#include "core/schemas/Package.h"
#include "packages/kit/PackageEnvironment.h"
#include "packages/kit/Reconnect.h"
#include "packages/twitch/EventSub.h"
#include "packages/twitch/HelixClient.h"
#include "packages/twitch/TokenValidation.h"
#include "packages/twitch/TwitchAuth.h"
#include "packages/twitch/TwitchChat.h"
#include "packages/twitch/TwitchSwitches.h"

#include <map>
#include <memory>

namespace lattiscope {

// The application's Twitch client ID, set when the program is built.
QString twitchClientId();

// What the package's halves share: the accounts in use, their persisted switches, the Helix
// client, the check of their tokens, the EventSub sessions, the chat clients, and the start-up task
// that enables the persisted accounts.
struct TwitchContext {
    TwitchContext(const PackageEnvironment& environment, ScheduleFn schedule, ScheduleFn hourly);

    // The user's account at the account service, which holds their Twitch credentials.
    AccountClient* account;
    TwitchSwitches persisted;
    HelixClient helixClient;
    TwitchAuth auth;
    TokenValidation validation;
    EventSub eventSub;
    TwitchChat chat;
    // Settles once every persisted account has been enabled or has failed to be.
    std::shared_ptr<SharedOutcome<bool>> setup = std::make_shared<SharedOutcome<bool>>();
};

// "Twitch Events": Twitch's REST actions, EventSub events and chat for the accounts the user
// linked at the account service.
class TwitchPackage : public Package {
public:
    static constexpr char kName[] = "Twitch Events"; // in projects, menus and the panel registry

    // `hourly` times the token checks apart from the connections' timers.
    TwitchPackage(const PackageEnvironment& environment, ScheduleFn schedule = timerSchedule(),
                  ScheduleFn hourly = timerSchedule());
    // Backoff of the start-up retries of an account's load.
    static constexpr BackoffPolicy kLoadRetry{};

    TwitchContext& context() { return context_; }
    const PropertyDecl& accountProperty() const { return accountProperty_; }
    // What chat nodes name: the channel, and the account whose chat client they use.
    const PropertyDecl& channelProperty() const { return channelProperty_; }
    const PropertyDecl& senderProperty() const { return senderProperty_; }
    // The loaded account a node's property chose; fails with "No Twitch account available!".
    const TwitchAccount& chosenAccount(const Value& chosen) const;

private:
    void startUp();
    // Enables a persisted account; one that cannot be loaded (Twitch or the account service
    // not answering yet) is tried again with backoff until it loads or the user removes it.
    // `left` counts the first attempts still going at start.
    void enableAtStart(QString userId, int attempt, std::shared_ptr<size_t> left);

    TwitchContext context_;
    ScheduleFn schedule_;
    std::map<QString, Subscription> retries_; // by user id: the next attempt
    std::shared_ptr<ResourceType> accountType_;
    PropertyDecl accountProperty_, channelProperty_, senderProperty_;
    Subscription accountChanges_, sessionChanges_, chatChanges_;
};

std::unique_ptr<Package> createTwitchPackage(const PackageEnvironment& environment);
// With clocks tests move by hand; `hourly` times the token checks.
std::unique_ptr<Package> createTwitchPackage(const PackageEnvironment& environment,
                                             ScheduleFn schedule, ScheduleFn hourly);

// The Helix nodes, one per row of the request table.
void declareHelixNodes(TwitchPackage& package);
// The event nodes, one per EventSub notification type they hear.
void declareEventSubNodes(TwitchPackage& package);
// The chat event nodes and "Send Chat Message".
void declareChatNodes(TwitchPackage& package);

} // namespace lattiscope

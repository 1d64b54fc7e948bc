#pragma once

#include "core/schemas/Package.h"
#include "packages/discord/DiscordAuth.h"
#include "packages/discord/DiscordClient.h"
#include "packages/discord/DiscordGateway.h"
#include "packages/discord/DiscordSettings.h"
#include "packages/kit/PackageEnvironment.h"

#include <memory>

namespace lattiscope {

// What the package's halves share: the REST client, the accounts and bots with their
// persisted record, the Gateway connections, and whether start-up has settled.
struct DiscordContext {
    DiscordContext(const PackageEnvironment& environment, ScheduleFn schedule,
                   GatewaySession::JitterFn jitter);

    // HTTP requests: the REST client's, and the webhook node's.
    FetchFn fetch;
    // The user's account at the account service, which holds their Discord credentials.
    AccountClient* account;
    DiscordSettings settings;
    DiscordClient api;
    DiscordAuth auth;
    DiscordGateway gateway;
    // True once the persisted accounts and bots are loaded and the Gateways to open are
    // opening.
    bool setupDone = false;
};

// "Discord": messages from the bots' Gateways start graphs; nodes post as a bot or through a
// webhook and look users, members and roles up with an OAuth account.
class DiscordPackage : public Package {
public:
    static constexpr char kName[] = "Discord"; // in projects, menus and the panel registry

    DiscordPackage(const PackageEnvironment& environment, ScheduleFn schedule,
                   GatewaySession::JitterFn jitter);

    DiscordContext& context() { return context_; }
    const PropertyDecl& accountProperty() const { return accountProperty_; }
    const PropertyDecl& botProperty() const { return botProperty_; }
    // What a node's property chose; fail with "No Discord account available!" and "No Discord
    // bot available!".
    const DiscordAccount& chosenAccount(const Value& chosen) const;
    const DiscordBot& chosenBot(const Value& chosen) const;
    // The chosen bot's id; none when the property chose nothing.
    static std::optional<QString> chosenId(const Value& chosen);

private:
    void startUp();
    // Older project files chose a bot by its token: read, the choice names the bot by its id,
    // so no save writes the token again.
    std::optional<QString> botIdChosenInFile(const QString& sourceId) const;

    DiscordContext context_;
    std::shared_ptr<ResourceType> accountType_, botType_;
    PropertyDecl accountProperty_, botProperty_;
    Subscription authChanges_, gatewayChanges_;
};

std::unique_ptr<Package> createDiscordPackage(const PackageEnvironment& environment);
// With a clock and a reconnection jitter tests set by hand.
std::unique_ptr<Package> createDiscordPackage(const PackageEnvironment& environment,
                                              ScheduleFn schedule, GatewaySession::JitterFn jitter);

// The request nodes, the webhook node and the "Discord Message" event node.
void declareDiscordNodes(DiscordPackage& package);

} // namespace lattiscope

/*
 * Wires the Twitch package together. TwitchContext builds the persisted switches, Helix client,
 * auth, token validation, EventSub and chat, each given the ones listed before it and the service
 * address it needs from the environment. TwitchPackage exposes loaded accounts as a resource type
 * and announces that type again when accounts, EventSub sessions or chat clients change. It then
 * declares the nodes and starts up by enabling every persisted account with retries. Context setup
 * is settled once each account has had its first try.
 */
#include "packages/twitch/twitch.h"

#include "core/engine/ExecutionContext.h"

#include <algorithm>

namespace lattiscope {

QString twitchClientId() {
    return QStringLiteral(LATTISCOPE_TWITCH_CLIENT_ID);
}

// The account service pointer may be null; auth and chat handle that. Token validation gets the
// hourly scheduler, EventSub a copy of schedule and chat the moved original.
TwitchContext::TwitchContext(const PackageEnvironment& environment, ScheduleFn schedule,
                             ScheduleFn hourly)
    : account(environment.account), persisted(environment.store),
      helixClient(environment.fetch, environment.account,
                  environment.addresses[Service::TwitchHelix], twitchClientId()),
      auth(environment.account, helixClient, persisted),
      validation(environment.fetch, environment.addresses[Service::TwitchId], auth, helixClient,
                 std::move(hourly)),
      eventSub(auth, helixClient, environment.addresses[Service::TwitchEventSub], schedule),
      chat(auth, environment.account, environment.addresses[Service::TwitchChat],
           std::move(schedule)) {}

TwitchPackage::TwitchPackage(const PackageEnvironment& environment, ScheduleFn schedule,
                             ScheduleFn hourly)
    : Package(kName), context_(environment, schedule, std::move(hourly)),
      schedule_(std::move(schedule)) {
    // Lists only loaded accounts, by user id with the display name as label. Expired accounts are
    // still listed because this reads accounts() rather than account().
    accountType_ = ResourceType::fromSources("Twitch Account", [this] {
        std::vector<ResourceSource> sources;
        for (const auto& [userId, account] : context_.auth.accounts())
            if (account) sources.push_back({userId, account->data.displayName, userId});
        return sources;
    });
    registerResourceType(accountType_);
    auto channelType = ResourceType::ofType("Twitch Channel", stringType());
    registerResourceType(channelType);
    accountProperty_ = PropertyDecl::resourceChoice("account", "Twitch Account", accountType_);
    channelProperty_ = PropertyDecl::resourceChoice("channel", "Twitch Channel", channelType);
    senderProperty_ = PropertyDecl::resourceChoice("sender", "Sender Account", accountType_);
    accountChanges_ = context_.auth.changed().connect([this] { accountType_->announceChanged(); });
    // Event nodes listen to their account's session: they are built again when it changes.
    sessionChanges_ =
        context_.eventSub.changed().connect([this] { accountType_->announceChanged(); });
    // So do chat nodes with their account's client, which holds their channels.
    chatChanges_ = context_.chat.changed().connect([this] { accountType_->announceChanged(); });
    declareHelixNodes(*this);
    declareEventSubNodes(*this);
    declareChatNodes(*this);
    startUp();
}

const TwitchAccount& TwitchPackage::chosenAccount(const Value& chosen) const {
    // The chosen value must be an Option holding the id. Any other kind, or None, gives the same
    // error as an account that is not available; usableAccount may still fail for an expired
    // login.
    Option<Value> userId = chosen.kind() == ValueKind::Option ? chosen.toOption() : None;
    if (userId.isNone()) throw Error("No Twitch account available!");
    return context_.auth.usableAccount(userId.unwrap().toStringValue());
}

void TwitchPackage::startUp() {
    // Every persisted account is enabled at once; one failing does not hold up the others.
    auto pending = std::make_shared<size_t>(context_.persisted.entries().size());
    // With no persisted accounts there is nothing to wait for, so setup is settled at once.
    if (*pending == 0) return context_.setup->settle(true);
    // Iterates a copy because the enables started here may update the persisted list while the
    // loop runs.
    for (const StoredAccount& entry : std::vector(context_.persisted.entries()))
        enableAtStart(entry.userId, 1, pending);
}

void TwitchPackage::enableAtStart(QString userId, int attempt, std::shared_ptr<size_t> left) {
    // Drops any retry still scheduled for the id; when a retry itself runs, this releases its own
    // wait.
    retries_.erase(userId);
    spawnDetached([](TwitchPackage& self, QString id, int attempt,
                     std::shared_ptr<size_t> left) -> Task<void> {
        TwitchContext& context = self.context_;
        try {
            co_await context.auth.enableAccount(id);
            // Switched on as they were when the program last ran.
            for (const StoredAccount& entry : context.persisted.entries())
                if (entry.userId == id) {
                    if (entry.switches.chat.value_or(false)) context.chat.connectInBackground(id);
                    if (entry.switches.eventsub.value_or(false))
                        context.eventSub.connectInBackground(id);
                }
        } catch (const Error& e) {
            // An account removed from the persisted list meanwhile was disabled, so it gets no
            // retry. A missing delay means the retry policy has given up.
            const bool stillWanted =
                std::ranges::any_of(context.persisted.entries(),
                                    [&](const StoredAccount& entry) { return entry.userId == id; });
            auto delay = kLoadRetry.delayBefore(attempt);
            if (stillWanted && delay) {
                qCWarning(packageLog("twitch")).noquote()
                    << "The Twitch account" << id << "could not be loaded:" << e.message()
                    << "- trying again in" << delay->count() << "ms";
                // Retries pass a null counter, so each account counts down pending once, on its
                // first attempt, whether it succeeded or failed.
                self.retries_[id] = self.schedule_(
                    *delay, [&self, id, attempt] { self.enableAtStart(id, attempt + 1, nullptr); });
            }
        }
        // For example, three persisted accounts start the counter at 3; setup settles once all
        // three first attempts have ended.
        if (left && --*left == 0) context.setup->settle(true);
    }(*this, std::move(userId), attempt, std::move(left)));
}

std::unique_ptr<Package> createTwitchPackage(const PackageEnvironment& environment) {
    // Both regular and hourly checks use timer-based schedules here; the other overload lets
    // callers pass their own.
    return createTwitchPackage(environment, timerSchedule(), timerSchedule());
}

std::unique_ptr<Package> createTwitchPackage(const PackageEnvironment& environment,
                                             ScheduleFn schedule, ScheduleFn hourly) {
    auto package =
        std::make_unique<TwitchPackage>(environment, std::move(schedule), std::move(hourly));
    package->markActing(
        [](const QString& name) { return !name.startsWith("Get ") && !name.startsWith("Check "); });
    return package;
}

} // namespace lattiscope

#include "packages/twitch/twitch.h"

#include "core/Core.h"
#include "core/ExecutionContext.h"

namespace lattiscope {

QString twitchClientId() {
    return QStringLiteral(LATTISCOPE_TWITCH_CLIENT_ID);
}

TwitchContext::TwitchContext(Core& core, const PackageEnvironment& environment, ScheduleFn schedule,
                             ScheduleFn hourly)
    : core(core), account(environment.account), persisted(environment.store),
      // The core's fetch is looked up per request: programs may set it after registering.
      helixClient([&core](FetchRequest request) { return core.fetch(std::move(request)); },
                  environment.account, environment.addresses[Service::TwitchHelix],
                  twitchClientId()),
      auth(environment.account, helixClient, persisted),
      validation([&core](FetchRequest request) { return core.fetch(std::move(request)); },
                 environment.addresses[Service::TwitchId], auth, helixClient, std::move(hourly)),
      eventSub(auth, helixClient, environment.addresses[Service::TwitchEventSub], schedule),
      chat(auth, environment.account, environment.addresses[Service::TwitchChat],
           std::move(schedule)) {}

TwitchPackage::TwitchPackage(Core& core, const PackageEnvironment& environment, ScheduleFn schedule,
                             ScheduleFn hourly)
    : Package(kName), context_(core, environment, std::move(schedule), std::move(hourly)) {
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
    Option<Value> userId = chosen.kind() == ValueKind::Option ? chosen.toOption() : None;
    if (userId.isNone()) throw Error("No Twitch account available!");
    return context_.auth.usableAccount(userId.unwrap().toStringValue());
}

void TwitchPackage::startUp() {
    // Every persisted account is enabled at once; one failing does not hold up the others.
    auto pending = std::make_shared<size_t>(context_.persisted.entries().size());
    if (*pending == 0) return context_.setup->settle(true);
    for (const StoredAccount& entry : std::vector(context_.persisted.entries()))
        spawnDetached([](TwitchContext& context, QString userId, AccountSwitches keep,
                         std::shared_ptr<size_t> left) -> Task<void> {
            try {
                co_await context.auth.enableAccount(userId);
                if (keep.chat.value_or(false)) context.chat.connectInBackground(userId);
                if (keep.eventsub.value_or(false)) context.eventSub.connectInBackground(userId);
            } catch (const Error&) {
                // The account stays disabled until the user enables it again.
            }
            if (--*left == 0) context.setup->settle(true);
        }(context_, entry.userId, entry.switches, pending));
}

std::unique_ptr<Package> createTwitchPackage(Core& core, const PackageEnvironment& environment,
                                             ScheduleFn schedule, ScheduleFn hourly) {
    return std::make_unique<TwitchPackage>(core, environment, std::move(schedule),
                                           std::move(hourly));
}

} // namespace lattiscope

/*
 * Wires the Discord package together. DiscordContext builds the settings, REST client, auth and
 * Gateway manager from the environment. DiscordPackage registers the account and bot resource
 * types, their node properties and the nodes. The resource lists are read from auth and announced
 * again whenever auth or the Gateways change. At start-up the stored accounts and bots load
 * concurrently, and the stored Gateway switches are acted on only after every load has settled.
 */
#include "packages/discord/discord.h"

#include "core/engine/ExecutionContext.h"

#include <algorithm>

namespace lattiscope {

// Members are built in declaration order, so settings and api exist before auth receives them, and
// auth exists before gateway.
DiscordContext::DiscordContext(const PackageEnvironment& environment, ScheduleFn schedule,
                               GatewaySession::JitterFn jitter)
    : fetch(environment.fetch), account(environment.account),
      settings(environment.store, environment.secrets),
      api(environment.fetch, environment.account, environment.addresses[Service::DiscordApi]),
      auth(environment.account, api, settings),
      gateway(auth, settings, environment.addresses[Service::DiscordGateway], std::move(schedule),
              std::move(jitter)) {}

DiscordPackage::DiscordPackage(const PackageEnvironment& environment, ScheduleFn schedule,
                               GatewaySession::JitterFn jitter)
    : Package(kName), context_(environment, std::move(schedule), std::move(jitter)) {
    // An account entry that is null is not offered as a choice.
    accountType_ = ResourceType::fromSources("Discord Account", [this] {
        std::vector<ResourceSource> sources;
        for (const auto& [id, account] : context_.auth.accounts())
            if (account) sources.push_back({id, account->data.username, id});
        return sources;
    });
    // Bots are chosen by their user id, so projects never carry a bot's token.
    botType_ = ResourceType::fromSources("Discord Bot", [this] {
        std::vector<ResourceSource> sources;
        for (const auto& [id, bot] : context_.auth.bots())
            sources.push_back({id, bot.data.username, id});
        return sources;
    });
    // Reading a project file passes the stored source id through botIdChosenInFile, so a token
    // saved there is replaced by the bot's id.
    botType_->readSourceId = [this](const QString& id) { return botIdChosenInFile(id); };
    registerResourceType(accountType_);
    registerResourceType(botType_);
    accountProperty_ = PropertyDecl::resourceChoice("account", "Discord Account", accountType_);
    botProperty_ = PropertyDecl::resourceChoice("bot", "Discord Bot", botType_);
    authChanges_ = context_.auth.changed().connect([this] {
        accountType_->announceChanged();
        botType_->announceChanged();
    });
    // "Discord Message" nodes listen to their bot's Gateway: built again when it changes.
    gatewayChanges_ = context_.gateway.changed().connect([this] { botType_->announceChanged(); });
    declareDiscordNodes(*this);
    startUp();
}

// A value that is not an Option, or an empty Option, means nothing was chosen. Otherwise the
// option's content is read as a string.
std::optional<QString> DiscordPackage::chosenId(const Value& chosen) {
    Option<Value> id = chosen.kind() == ValueKind::Option ? chosen.toOption() : None;
    if (id.isNone()) return std::nullopt;
    return id.unwrap().toStringValue();
}

// An id that auth does not know throws, just as an empty choice does.
const DiscordAccount& DiscordPackage::chosenAccount(const Value& chosen) const {
    std::optional<QString> id = chosenId(chosen);
    const DiscordAccount* account = id ? context_.auth.account(*id) : nullptr;
    if (!account) throw Error("No Discord account available!");
    return *account;
}

const DiscordBot& DiscordPackage::chosenBot(const Value& chosen) const {
    std::optional<QString> id = chosenId(chosen);
    const DiscordBot* bot = id ? context_.auth.bot(*id) : nullptr;
    if (!bot) throw Error("No Discord bot available!");
    return *bot;
}

namespace {

// Only a non-empty string of digits passes: "" and "12a" fail.
bool isSnowflake(const QString& text) {
    return !text.isEmpty() && std::ranges::all_of(text, [](QChar c) { return c.isDigit(); });
}

// A bot token begins with its user id in Base64 ("<id>.<time>.<signature>").
std::optional<QString> botIdInToken(const QString& token) {
    // Only the part before the first dot is decoded. Padding is added up to a multiple of four: a
    // 6-character head gets two '=' and an 8-character one gets none. A decode error, or a result
    // that is not all digits, gives none.
    QByteArray head = token.section('.', 0, 0).toLatin1();
    head.append(QByteArray((4 - head.size() % 4) % 4, '='));
    auto id = QByteArray::fromBase64Encoding(head, QByteArray::AbortOnBase64DecodingErrors);
    if (!id || !isSnowflake(QString::fromLatin1(*id))) return std::nullopt;
    return QString::fromLatin1(*id);
}

} // namespace

// Tried in order: a bare id is kept as it is, a stored token maps to its bot, and otherwise the id
// is read from the token itself.
std::optional<QString> DiscordPackage::botIdChosenInFile(const QString& sourceId) const {
    if (isSnowflake(sourceId)) return sourceId;
    if (auto id = context_.settings.botIdForToken(sourceId)) return id;
    if (auto id = botIdInToken(sourceId)) return id;
    qCWarning(packageLog("discord"))
        << "A Discord bot chosen in the project file by a token that names no bot is left "
           "unchosen, so the token is not saved again";
    return std::nullopt;
}

// pending->left counts the enabled accounts, the bots whose token could be read, and one share for
// startUp itself. Each finished load calls settleOne, and the call that brings the count to zero
// opens the Gateways and sets setupDone.
void DiscordPackage::startUp() {
    // The accounts and the bots load at once; one failing holds up nothing.
    struct Pending {
        size_t left = 0;
    };
    auto pending = std::make_shared<Pending>();
    auto settleOne = [this, pending] {
        // Earlier settles only count down, so the Gateway loop and setupDone wait for the last
        // one.
        if (--pending->left > 0) return;
        // Gateways open in stored order once every bot has had its answer; a bot Discord
        // did not confirm is skipped, the others still open.
        for (const StoredBot& stored : context_.settings.bots())
            if (stored.gateway.value_or(false) && context_.auth.bot(stored.id))
                context_.gateway.connectInBackground(stored.id);
        context_.setupDone = true;
    };
    // The users are copied and the bot tokens are read before any task starts, so the count
    // matches the tasks spawned below.
    const std::vector<QString> users = context_.settings.users();
    std::vector<std::pair<QString, QString>> bots; // id, token
    // A stored bot whose token cannot be read starts no load and is not counted.
    for (const StoredBot& stored : context_.settings.bots())
        if (auto token = context_.settings.botToken(stored.id))
            bots.emplace_back(stored.id, *token);
    pending->left = users.size() + bots.size() + 1;
    for (const QString& id : users)
        spawnDetached([](DiscordAuth& auth, QString credentialId,
                         std::function<void()> settled) -> Task<void> {
            // An account that fails to enable is logged and still settles, so it does not hold up
            // the Gateways.
            try {
                co_await auth.enableAccount(credentialId);
            } catch (const Error& e) {
                qCInfo(packageLog("discord")).noquote()
                    << "A Discord account was not enabled:" << e.message();
            }
            settled();
        }(context_.auth, id, settleOne));
    for (const auto& [id, token] : bots)
        spawnDetached(
            [](DiscordAuth& auth, QString botToken, std::function<void()> settled) -> Task<void> {
                // Settles after addBot returns. Whether Discord confirmed the bot is checked
                // afterwards through auth.bot() when the Gateways open.
                co_await auth.addBot(botToken);
                settled();
            }(context_.auth, token, settleOne));
    settleOne(); // the count's own share: nothing may settle before every load has started
}

// Uses timer-driven scheduling and an empty jitter.
std::unique_ptr<Package> createDiscordPackage(const PackageEnvironment& environment) {
    return createDiscordPackage(environment, timerSchedule(), {});
}

std::unique_ptr<Package> createDiscordPackage(const PackageEnvironment& environment,
                                              ScheduleFn schedule,
                                              GatewaySession::JitterFn jitter) {
    // Node names beginning with "Send " are the ones passed to markActing.
    auto package =
        std::make_unique<DiscordPackage>(environment, std::move(schedule), std::move(jitter));
    package->markActing([](const QString& name) { return name.startsWith("Send "); });
    return package;
}

} // namespace lattiscope

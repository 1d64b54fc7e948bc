/*
 * Holds one ChatClient per account, made on first connect from the account's login and a callback
 * that fetches its token, refreshed when asked. Each client's status changes are relayed as
 * changed. On every TwitchAuth change, clients whose account is no longer usable are disconnected
 * but kept.
 */
#include "packages/twitch/TwitchChat.h"

#include "core/engine/ExecutionContext.h"
#include "packages/kit/AccountClient.h"
#include "packages/kit/PackageEnvironment.h"
#include "packages/twitch/TwitchAuth.h"

namespace lattiscope {

struct TwitchChat::Account {
    std::unique_ptr<ChatClient> client;
    Subscription statusChanges;
};

namespace {

// The account's access token from the account service: the current credential, or a
// refreshed one when Twitch refused the last.
Task<QString> chatToken(AccountClient* account, QString userId, TokenNeed need) {
    // A refreshed credential's token is returned directly; the plain path fails when the service
    // holds no credential.
    if (!account) throw Error("No account service to take the Twitch token from");
    QString provider = "twitch";
    if (need == TokenNeed::Refreshed)
        co_return (co_await account->refreshCredential(provider, userId)).accessToken;
    std::optional<CredentialRecord> credential = co_await account->getCredential(provider, userId);
    if (!credential) throw Error("The account service holds no Twitch credential for it");
    co_return credential->accessToken;
}

} // namespace

TwitchChat::TwitchChat(TwitchAuth& auth, AccountClient* account, QString address,
                       ScheduleFn schedule)
    : auth_(auth), account_(account), address_(std::move(address)), schedule_(std::move(schedule)) {
    // A disabled account's chat closes rather than logging in again and again.
    accountsChanged_ = auth_.changed().connect([this] {
        // auth_.account gives null for expired logins as well as disabled or unloaded accounts, so
        // expiry also closes the chat.
        for (const auto& [userId, account] : accounts_)
            if (!auth_.account(userId)) account->client->disconnect();
    });
}

TwitchChat::~TwitchChat() = default;

Task<void> TwitchChat::connectClient(QString userId) {
    const TwitchAccount* loaded = auth_.account(userId);
    // Nothing is created for an unusable account, so client() stays null for it.
    if (!loaded) co_return;
    // The reference stays valid across the co_await below because std::map never moves its nodes.
    std::unique_ptr<Account>& account = accounts_[userId];
    if (!account) {
        account = std::make_unique<Account>();
        // Twitch takes the login as the nick: display names may hold letters IRC does not.
        account->client = std::make_unique<ChatClient>(
            address_, loaded->data.login.toLower(),
            [service = account_, userId](TokenNeed need) {
                return chatToken(service, userId, need);
            },
            schedule_);
        account->statusChanges = account->client->status().changed().connect(
            [this](const ConnectionState&) { changed_.emit(); });
    }
    // An existing client is connected again with the login it was made with.
    co_await account->client->connect();
}

void TwitchChat::connectInBackground(const QString& userId) {
    // The coroutine takes its data as parameters, which its frame copies. Captures of this
    // temporary lambda would be gone once it is destroyed. The chat itself must outlive the task.
    spawnDetached([](TwitchChat& chat, QString id) -> Task<void> {
        try {
            co_await chat.connectClient(id);
        } catch (const Error& e) {
            qCWarning(packageLog("twitch")).noquote() << "Chat did not connect:" << e.message();
        }
    }(*this, userId));
}

void TwitchChat::disconnectClient(const QString& userId) {
    if (ChatClient* found = client(userId)) found->disconnect();
}

ChatClient* TwitchChat::client(const QString& userId) const {
    auto it = accounts_.find(userId);
    // Entries are never erased, so a client stays reachable after disconnecting.
    return it == accounts_.end() ? nullptr : it->second->client.get();
}

} // namespace lattiscope

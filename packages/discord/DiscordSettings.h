#pragma once

#include "packages/kit/PersistedSetting.h"
#include "packages/kit/SecretStore.h"

#include <QString>
#include <optional>
#include <vector>

namespace lattiscope {

struct StoredBot {
    QString id; // the bot's Discord user id
    // Open the Gateway at start-up.
    std::optional<bool> gateway;
    // A token found in the clear in the store, until it is moved to the secret store.
    std::optional<QString> clearToken = std::nullopt;
    bool operator==(const StoredBot&) const = default;
};

struct DiscordStored {
    std::vector<StoredBot> bots;
    std::vector<QString> users; // credential ids of the enabled OAuth accounts
};

// "packages.discord": the bots by id with their Gateway switches, and the enabled OAuth
// accounts. Bot tokens are kept in the secret store; a token an older version stored in the
// clear is moved there when the setting is read.
class DiscordSettings {
public:
    DiscordSettings(KeyValueStore* store, SecretStore* secrets);

    const std::vector<StoredBot>& bots() const { return setting_.value().bots; }
    const std::vector<QString>& users() const { return setting_.value().users; }

    // Keeps the bot and its token; a bot already stored keeps its Gateway switch. Says
    // whether the secret store kept the token, so the bot comes back after a restart.
    SecretSaved addBot(const QString& botId, const QString& token);
    void removeBot(const QString& botId);
    std::optional<QString> botToken(const QString& botId) const;
    // The stored bot whose token this is.
    std::optional<QString> botIdForToken(const QString& token) const;
    bool gatewaySwitch(const QString& botId) const;
    void setGatewaySwitch(const QString& botId, bool open);

    void addUser(const QString& credentialId);
    void removeUser(const QString& credentialId);

private:
    static QString secretKey(const QString& botId);

    PersistedSetting<DiscordStored> setting_;
    SecretStore* secrets_;
};

} // namespace lattiscope

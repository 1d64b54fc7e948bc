#pragma once

#include "core/engine/Signal.h"
#include "core/engine/Task.h"
#include "packages/discord/GatewaySession.h"

#include <QString>
#include <map>
#include <memory>

namespace lattiscope {

class DiscordAuth;
class DiscordSettings;

// The bots' Gateway connections, by the bot's Discord user id.
class DiscordGateway {
public:
    DiscordGateway(DiscordAuth& auth, DiscordSettings& settings, QString address,
                   ScheduleFn schedule, GatewaySession::JitterFn jitter = {});
    ~DiscordGateway();

    // Opens the bot's Gateway and turns its start-up switch on; completes at Discord's READY
    // and fails when the socket closes before it (a refused token among others). Nothing
    // happens for a bot that is not loaded or whose Gateway is open or opening.
    Task<void> connectSocket(QString botId);
    // The same for callers that do not wait: a failure goes to the log.
    void connectInBackground(const QString& botId);
    // Turns the switch off and closes the bot's Gateway.
    void disconnectSocket(const QString& botId);

    // The bot's connection while it is live or being brought back (a resumed session replays
    // what it missed to those listening); null otherwise.
    GatewaySession* session(const QString& botId) const;
    // The bot's connection state, null when it never connected.
    const ConnectionStatus* status(const QString& botId) const;

    // After any connection's state changed.
    Signal<>& changed() { return changed_; }

private:
    struct Connection;

    DiscordAuth& auth_;
    DiscordSettings& settings_;
    QString address_;
    ScheduleFn schedule_;
    GatewaySession::JitterFn jitter_;
    std::map<QString, std::unique_ptr<Connection>> connections_;
    Signal<> changed_;
};

} // namespace lattiscope

/*
 * Keeps one Gateway session per bot id, bundled with the connect attempt being waited for and its
 * signal subscriptions. connectSocket builds a session from the bot's current token, ties its
 * status, ready and early-failure signals to the attempt and to changed, then opens it and waits.
 * disconnectSocket turns the stored switch off, fails the attempt and closes the session. Entries
 * stay in the map after closing, so status still answers for them, while session returns only live
 * or reconnecting ones.
 */
#include "packages/discord/DiscordGateway.h"

#include "core/engine/Completion.h"
#include "core/engine/ExecutionContext.h"
#include "packages/discord/DiscordAuth.h"
#include "packages/discord/DiscordSettings.h"
#include "packages/kit/PackageEnvironment.h"

namespace lattiscope {

struct DiscordGateway::Connection {
    std::unique_ptr<GatewaySession> session;
    // The attempt the caller waits for, until READY or the first close.
    std::shared_ptr<Completion<bool>> attempt;
    Subscription statusChanges, readies, failures;
};

DiscordGateway::DiscordGateway(DiscordAuth& auth, DiscordSettings& settings, QString address,
                               ScheduleFn schedule, GatewaySession::JitterFn jitter)
    : auth_(auth), settings_(settings), address_(std::move(address)),
      schedule_(std::move(schedule)), jitter_(std::move(jitter)) {}

DiscordGateway::~DiscordGateway() = default;

Task<void> DiscordGateway::connectSocket(QString botId) {
    const DiscordBot* bot = auth_.bot(botId);
    if (!bot) co_return;
    std::unique_ptr<Connection>& connection = connections_[botId];
    using Phase = ConnectionState::Phase;
    // An open, opening or reconnecting session is left alone, and the caller returns at once
    // without waiting for READY.
    if (connection) {
        const Phase phase = connection->session->status().state().phase;
        if (phase == Phase::Connecting || phase == Phase::Connected || phase == Phase::Reconnecting)
            co_return;
    }
    // A fresh connection each time: the bot's token may have changed since the last one.
    connection = std::make_unique<Connection>();
    // keepOpen reads the stored switch each time it is asked, so the switch-off in
    // disconnectSocket reaches the session.
    connection->session = std::make_unique<GatewaySession>(GatewaySession::Options{
        .address = address_,
        .token = bot->token,
        .keepOpen = [this, botId] { return settings_.gatewaySwitch(botId); },
        .schedule = schedule_,
        .jitter = jitter_,
    });
    auto attempt = std::make_shared<Completion<bool>>();
    connection->attempt = attempt;
    connection->statusChanges = connection->session->status().changed().connect(
        [this](const ConnectionState&) { changed_.emit(); });
    // READY records the switch as on, so the bot is opened again at start-up, and completes the
    // attempt with true.
    connection->readies = connection->session->ready().connect([this, botId, attempt] {
        settings_.setGatewaySwitch(botId, true);
        attempt->complete(true);
    });
    connection->failures = connection->session->failedBeforeReady().connect(
        [attempt](const QString& why) { attempt->fail("The Gateway did not connect: " + why); });
    connection->session->open();
    // Resumes once READY completes the attempt, or once an early close or disconnectSocket fails
    // it.
    co_await Completion<bool>::wait(std::move(attempt));
}

void DiscordGateway::connectInBackground(const QString& botId) {
    // The gateway is captured by reference and must outlive the detached task; only Error is
    // caught and logged.
    spawnDetached([](DiscordGateway& gateway, QString id) -> Task<void> {
        try {
            co_await gateway.connectSocket(id);
        } catch (const Error& e) {
            qCWarning(packageLog("discord")).noquote() << e.message();
        }
    }(*this, botId));
}

void DiscordGateway::disconnectSocket(const QString& botId) {
    auto it = connections_.find(botId);
    if (it == connections_.end()) return;
    settings_.setGatewaySwitch(botId, false);
    // Failing the attempt ends a connectSocket caller that is still waiting with an error.
    it->second->attempt->fail("The Gateway was disconnected");
    it->second->session->close();
}

GatewaySession* DiscordGateway::session(const QString& botId) const {
    auto it = connections_.find(botId);
    if (it == connections_.end()) return nullptr;
    GatewaySession* session = it->second->session.get();
    const auto phase = session->status().state().phase;
    return session->live() || phase == ConnectionState::Phase::Reconnecting ? session : nullptr;
}

const ConnectionStatus* DiscordGateway::status(const QString& botId) const {
    auto it = connections_.find(botId);
    // The pointer refers into the map entry and stays valid until connectSocket replaces that
    // bot's connection.
    return it == connections_.end() ? nullptr : &it->second->session->status();
}

} // namespace lattiscope

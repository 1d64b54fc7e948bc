#pragma once

#include "core/Signal.h"
#include "packages/kit/ConnectionBounds.h"
#include "packages/kit/ConnectionState.h"
#include "packages/kit/Reconnect.h"
#include "packages/kit/SocketWatch.h"

#include <QString>
#include <boost/json/object.hpp>
#include <functional>
#include <memory>
#include <optional>

class QWebSocket;

namespace lattiscope {

// One bot's Gateway connection. After Hello it heartbeats (the first beat after a random
// part of the interval, as Discord asks), identifies, and is live from READY on. A socket
// that drops, a heartbeat left without ACK, or Discord's own request to reconnect brings it
// back with backoff while `keepOpen` says so (the first connection's failure included):
// resuming the session when Discord allows, identifying afresh otherwise. A connection not
// READY within the handshake bound or silent to pings counts as lost. Closes that mean the
// token or the intents are refused end it, saying why.
class GatewaySession {
public:
    // A number in [0, 1): which part of the heartbeat interval comes before the first beat.
    using JitterFn = std::function<double()>;
    struct Options {
        QString address; // the Gateway address with its version and encoding
        QString token;
        std::function<bool()> keepOpen;
        ScheduleFn schedule = timerSchedule();
        JitterFn jitter = {};
        BackoffPolicy backoff = {};
        // How long READY may take and the WebSocket pings, on real time: Discord's own
        // heartbeat comes only every 41 s.
        ConnectionBounds bounds = connectionBounds(ConnectedPeer::Discord);
    };
    explicit GatewaySession(Options options);
    ~GatewaySession();

    void open();
    // Closes the socket for good; no reconnection follows.
    void close();
    bool live() const { return live_; }
    // No heartbeat sent since the last ACK is waiting for its own.
    bool heartbeatAcknowledged() const { return !ackPending_; }
    ConnectionStatus& status() { return status_; }

    // Each dispatch: its event name and data.
    Signal<const QString&, const boost::json::object&>& dispatched() { return dispatched_; }
    // The first READY since open().
    Signal<>& ready() { return ready_; }
    // The socket closed before the first READY since open(), with why.
    Signal<const QString&>& failedBeforeReady() { return failedBeforeReady_; }

    // GUILD_MESSAGES and MESSAGE_CONTENT.
    static constexpr int kIntents = 33280;
    // Discord asks for a beat every 41.25 s; a Hello asking for less than one an hour is
    // taken as one an hour.
    static constexpr int64_t kLongestHeartbeatMs = 3'600'000;

private:
    enum class Next { Resume, Identify };
    void connectSocket();
    void handle(QWebSocket* socket, const QString& text);
    void hello(const boost::json::value& data);
    void dispatch(const QString& event, const boost::json::value& data);
    void beat();
    void send(const boost::json::object& payload);
    void closed(QWebSocket* socket);
    // The watch goes before the socket it watches.
    void dropSocket();
    // Closes the socket as Discord asks for a reconnection (not 1000, so the session stays
    // resumable) and brings the connection back.
    void reconnect(const QString& why, Next next);
    void lost(const QString& why, bool retry);

    Options options_;
    ConnectionStatus status_;
    Reconnector reconnector_;
    std::shared_ptr<QWebSocket> socket_;
    std::unique_ptr<SocketWatch> watch_;
    bool live_ = false;
    bool everReady_ = false;
    bool helloSeen_ = false;
    bool ackPending_ = false;
    int64_t intervalMs_ = 0;
    std::optional<int64_t> lastSequence_;
    QString sessionId_, resumeAddress_;
    Subscription heartbeat_;
    Signal<const QString&, const boost::json::object&> dispatched_;
    Signal<> ready_;
    Signal<const QString&> failedBeforeReady_;
};

// What a Gateway close code means for the connection: none when it may be brought back, else
// the reason to give up.
std::optional<QString> finalCloseReason(int code);

} // namespace lattiscope

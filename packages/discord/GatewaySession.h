#pragma once

#include "core/engine/Signal.h"
#include "packages/kit/PeerSocket.h"

#include <QString>
#include <boost/json/object.hpp>
#include <functional>
#include <memory>
#include <optional>

namespace lattiscope {

// One bot's Gateway connection. After Hello it heartbeats (the first beat after a random
// part of the interval, as Discord asks), identifies, and is live from READY on. A socket
// that drops, a heartbeat left without ACK, or Discord's own request to reconnect brings it
// back with backoff while `keepOpen` says so (the first connection's failure included):
// resuming the session when Discord allows, identifying afresh otherwise. A connection not
// READY within the handshake bound or silent to pings counts as lost. A resume address of
// its own that fails twice running is given up for a new session at the main address. Closes
// that mean the token or the intents are refused end it, saying why.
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
    ConnectionStatus& status() { return socket_.status(); }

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
    PeerProtocol protocol();
    QString nextAddress();
    PeerEnd readClose(const PeerClose& close);
    PeerEnd readRetry(const PeerEnd& end);
    void handle(const QString& text);
    void hello(const boost::json::value& data);
    void dispatch(const QString& event, const boost::json::value& data);
    void beat();
    void send(const boost::json::object& payload);
    void ended(const PeerEnd& end);
    // Ends this socket and brings the connection back: resuming (the close keeps the
    // session) or identifying afresh.
    void reconnect(const QString& why, Next next);

    Options options_;
    PeerSocket socket_;
    bool live_ = false;
    bool everReady_ = false;
    bool helloSeen_ = false;
    bool ackPending_ = false;
    int64_t intervalMs_ = 0;
    std::optional<int64_t> lastSequence_;
    QString sessionId_, resumeAddress_;
    // The attempt under way resumes at an address of its own, not the main one.
    bool atResumeAddress_ = false;
    // Attempts at the resume address in a row that ended before the session was resumed.
    int resumeFailures_ = 0;
    Subscription heartbeat_, received_, ended_;
    Signal<const QString&, const boost::json::object&> dispatched_;
    Signal<> ready_;
    Signal<const QString&> failedBeforeReady_;
};

// What a Gateway close code means for the connection: none when it may be brought back, else
// the reason to give up.
std::optional<QString> finalCloseReason(int code);

} // namespace lattiscope

#pragma once

#include "core/engine/Signal.h"
#include "packages/kit/PeerSocket.h"
#include "packages/twitch/EventSubMessage.h"

#include <QSet>
#include <QString>
#include <boost/json/object.hpp>
#include <deque>
#include <functional>
#include <memory>

namespace lattiscope {

// One account's EventSub session over a WebSocket. Twitch speaks, the client only listens:
// the welcome names the session (the owner then subscribes it), notifications are handed on
// once per message id, a "session_reconnect" moves to the announced address keeping the
// subscriptions, and a silence longer than the keepalive time-out, a socket without a
// welcome within the handshake bound, a failed move or an unexpected drop (the first
// socket's included) opens a fresh session with backoff (the owner subscribes again).
class EventSubSession {
public:
    // The session id of each welcome that needs subscriptions (a fresh session, not a move).
    using WelcomeFn = std::function<void(const QString& sessionId)>;
    // The backoff and keepalive waits run on `schedule`; the welcome's limit (the bounds'
    // handshake) and the pings on real time.
    EventSubSession(QString address, WelcomeFn welcomed, ScheduleFn schedule = timerSchedule(),
                    ConnectionBounds bounds = connectionBounds(ConnectedPeer::TwitchEventSub));
    ~EventSubSession();

    void open();
    // Closes the socket for good; no reconnection follows.
    void close();
    bool live() const { return live_; }
    ConnectionStatus& status() { return session_.status(); }

    // Each notification, by subscription type, with its event object.
    Signal<const QString&, const boost::json::object&>& notified() { return notified_; }
    // The first socket closed before its welcome, with why.
    Signal<const QString&>& failedBeforeWelcome() { return failedBeforeWelcome_; }
    // The session went away and is being brought back (or closed for good).
    Signal<>& lost() { return lost_; }

    // Twitch's keepalive time-out is padded by this much before the session counts as dead.
    static constexpr int64_t kKeepaliveGraceMs = 2'000;
    // A resent message keeps its id; ids are remembered this long.
    static constexpr int64_t kDuplicateWindowMs = 10 * 60 * 1000;

private:
    enum class Role { Fresh, Move };
    void handle(Role role, const QByteArray& text);
    void welcome(Role role, const EventSubSessionInfo& session);
    void sessionEnded(const PeerEnd& end);
    void moveEnded(const PeerEnd& end);
    void sessionLost(const QString& why);
    void watch();
    bool seenBefore(const QString& messageId);

    QString address_;
    WelcomeFn welcomed_;
    ScheduleFn schedule_;
    // The socket that carries the session, and the one opened for a "session_reconnect" until
    // its welcome, when the first takes its connection over.
    PeerSocket session_;
    PeerSocket move_;
    bool live_ = false;
    bool everWelcomed_ = false;
    int64_t keepaliveMs_ = 10'000;
    Subscription watchdog_;
    Subscription sessionTexts_, sessionEnds_, moveTexts_, moveEnds_;
    // Message ids of the window, oldest first.
    QSet<QString> seen_;
    std::deque<std::pair<QString, int64_t>> seenOrder_;
    Signal<const QString&, const boost::json::object&> notified_;
    Signal<const QString&> failedBeforeWelcome_;
    Signal<> lost_;
};

} // namespace lattiscope

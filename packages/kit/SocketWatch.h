#pragma once

#include "packages/kit/ConnectionBounds.h"
#include "packages/kit/ConnectionState.h"

#include <QObject>
#include <functional>
#include <memory>

class QWebSocket;

namespace lattiscope {

// Watches one WebSocket for a peer that never finishes connecting or stops answering while
// the socket stays open (a frozen program, a half-open link): the handshake must end within
// its bound, and afterwards the peer is pinged and must be heard from (any message or pong)
// within the silence bound. Either failure is told once, with why; the owner then drops the
// socket and counts the connection as lost. Every message heard is noted on the status.
class SocketWatch {
public:
    using Lost = std::function<void(const QString& why)>;
    // Starts the handshake limit at once; `peer` names the peer in the reasons.
    SocketWatch(QWebSocket& socket, QString peer, const ConnectionBounds& bounds, Lost lost,
                ConnectionStatus* status, ScheduleFn schedule = timerSchedule());
    ~SocketWatch();
    SocketWatch(const SocketWatch&) = delete;
    SocketWatch& operator=(const SocketWatch&) = delete;

    // The protocol's handshake is complete: the limit ends and the pings begin.
    void handshakeDone();

private:
    void tick();
    void lose(const QString& why);

    QWebSocket& socket_;
    QString peer_;
    ConnectionBounds bounds_;
    Lost lost_;
    ConnectionStatus* status_;
    ScheduleFn schedule_;
    std::unique_ptr<QObject> context_; // ends the socket's signals with the watch
    Subscription pending_;
    bool heard_ = false;
    int silentTicks_ = 0;
};

} // namespace lattiscope

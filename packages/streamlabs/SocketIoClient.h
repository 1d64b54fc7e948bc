#pragma once

#include "core/engine/Signal.h"
#include "packages/kit/PeerSocket.h"

#include <QString>
#include <QUrl>
#include <boost/json/array.hpp>
#include <chrono>
#include <memory>
#include <optional>

namespace lattiscope {

// The pieces of the Engine.IO and Socket.IO framing the client reads, as pure functions.
namespace socketio {

// One Engine.IO packet: its type digit ('0' open … '6' noop) and the text after it.
struct EnginePacket {
    char type;
    QString payload;
};
std::optional<EnginePacket> readEnginePacket(const QString& text);

// The session an open packet sets up.
struct Handshake {
    std::chrono::milliseconds pingInterval;
    std::chrono::milliseconds pingTimeout;
};
std::optional<Handshake> readHandshake(const QString& payload);

// A Socket.IO packet inside an Engine.IO message, default namespace: connect ('0'),
// disconnect ('1'), an event ('2', with its name and arguments), an error ('4').
struct SocketPacket {
    char type;
    QString eventName;
    boost::json::array arguments;
    QString error; // a refusal's message ('4'), when it gives one
};
std::optional<SocketPacket> readSocketPacket(const QString& payload);

} // namespace socketio

// A Socket.IO client on the WebSocket transport, Engine.IO version 3 as the Streamlabs
// Socket API speaks it: the server opens the session and joins the default namespace; the
// client pings every ping interval and counts the connection lost when no pong comes within
// the ping time-out, or when the session is not joined within the handshake bound. A lost or
// failed connection is opened again with growing delays.
class SocketIoClient {
public:
    struct Options {
        QUrl url; // ws:// or wss://, with the query the service wants
        BackoffPolicy backoff = {};
        ScheduleFn schedule = timerSchedule();
        // The handshake and WebSocket ping bounds, on real time.
        ConnectionBounds bounds = connectionBounds(ConnectedPeer::Streamlabs);
    };

    explicit SocketIoClient(Options options);
    ~SocketIoClient();
    SocketIoClient(const SocketIoClient&) = delete;
    SocketIoClient& operator=(const SocketIoClient&) = delete;

    void open();
    ConnectionStatus& status() { return socket_.status(); }
    // Every event the server sends, by name, with its arguments.
    Signal<const QString&, const boost::json::array&>& events() { return events_; }

private:
    void receive(const QString& text);
    void pingLater();

    Options options_;
    PeerSocket socket_;
    socketio::Handshake handshake_{std::chrono::milliseconds(25000),
                                   std::chrono::milliseconds(5000)};
    Subscription received_, ended_, nextPing_, pongDue_;
    Signal<const QString&, const boost::json::array&> events_;
};

} // namespace lattiscope

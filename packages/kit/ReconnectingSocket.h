#pragma once

#include "core/Signal.h"
#include "packages/kit/ConnectionBounds.h"
#include "packages/kit/ConnectionState.h"
#include "packages/kit/Reconnect.h"
#include "packages/kit/SocketWatch.h"

#include <QLoggingCategory>
#include <QString>
#include <memory>
#include <optional>

class QWebSocket;

namespace lattiscope {

// A WebSocket to a local program at an address the user typed (a mixer daemon, a speech
// app): opened when the address is set, and opened again with backoff whenever it fails,
// stalls, stops answering pings or drops, for as long as an address is set; meanwhile its
// status says it is reconnecting (disconnected once the backoff gives up).
class ReconnectingSocket {
public:
    // `peer` names the program in the log and the status ("GoXLR", "Speaker.bot").
    // The backoff's waits run on `schedule`; the other bounds on real time.
    ReconnectingSocket(QString peer, const QLoggingCategory& log, ConnectionBounds bounds,
                       ScheduleFn schedule = timerSchedule());
    ~ReconnectingSocket();
    ReconnectingSocket(const ReconnectingSocket&) = delete;
    ReconnectingSocket& operator=(const ReconnectingSocket&) = delete;

    // Closes any earlier connection, then connects to the address (none: stays closed). A
    // text that is no ws:// or wss:// address is said to be one and not tried.
    void setAddress(const std::optional<QString>& url);
    const std::optional<QString>& address() const { return address_; }
    // Opens again at once unless connected, even between retries.
    void reconnect();
    // Closes and tries nothing more until `reconnect` or a new address; the address stays.
    void stop();

    ConnectionStatus& status() { return status_; }
    bool isConnected() const { return status_.state().phase == ConnectionState::Phase::Connected; }
    // Sends one text message; the connection must be open.
    void send(const QString& text);

    Signal<>& opened() { return opened_; }
    Signal<const QString&>& received() { return received_; }
    Signal<const QByteArray&>& receivedBytes() { return receivedBytes_; }

private:
    void open();
    void drop();
    void closed(const QWebSocket* socket);
    void lost(const QString& why);

    QString peer_;
    const QLoggingCategory& log_;
    std::optional<QString> address_;
    ConnectionBounds bounds_;
    std::shared_ptr<QWebSocket> socket_;
    std::unique_ptr<SocketWatch> watch_;
    ConnectionStatus status_;
    Reconnector reconnect_;
    Signal<> opened_;
    Signal<const QString&> received_;
    Signal<const QByteArray&> receivedBytes_;
};

// A QWebSocket that is deleted later, with its signals cut first: a socket may be let go
// from inside its own signal. An open one says goodbye with a close frame as it goes. It
// takes messages up to the bounds' limit.
std::shared_ptr<QWebSocket> newWebSocket(const ConnectionBounds& bounds);

// Holds what the socket takes from its peer to the bounds' message limit: a longer message or
// frame closes the socket (1009) instead of growing without end.
void limitIncoming(QWebSocket& socket, const ConnectionBounds& bounds);

// Ends an open socket with a close frame written out at once, so the peer sees a goodbye and
// not a dead link: the program may be ending, with no event loop left to write it later.
void closeWithGoodbye(QWebSocket& socket);

} // namespace lattiscope

#pragma once

#include "core/engine/Signal.h"
#include "packages/kit/ConnectionBounds.h"
#include "packages/kit/ConnectionState.h"
#include "packages/kit/Reconnect.h"
#include "packages/kit/SocketWatch.h"

#include <QLoggingCategory>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

class QWebSocket;

namespace lattiscope {

// How a connection ends.
enum class PeerEnding {
    Stop,      // the user or the program ended it: nothing is tried until they connect again
    Retry,     // it failed, stalled, went silent or dropped: tried again with backoff
    Resume,    // the peer asked for a new connection and keeps the session for it
    NeedsUser, // only the user can mend it (denied, a refused token, kicked): failed, not retried
};

struct PeerEnd {
    PeerEnding ending;
    QString why;
};

// What the socket knew as the peer closed it or the link failed.
struct PeerClose {
    int code = 0;   // the peer's close code (1000 when it sent none)
    QString reason; // the peer's close reason
    QString error;  // the socket's error, when the link failed rather than closed
};

// The close code this side sends for each ending. A peer that keeps a session across
// connections ends it on 1000, so a resumption never closes with it.
struct PeerCloseCodes {
    int stop = 1000;
    int retry = 1000;
    int resume = 4000;
    int needsUser = 1000;
};

// When a connection counts as made.
enum class PeerHandshake {
    SocketOpen, // as soon as the WebSocket is open
    Protocol,   // when the client says its protocol's handshake is done, within the bound
    // When the client says so, with no bound past the socket's opening: the peer may be
    // waiting for its user (a permission pop-up). The peer is pinged meanwhile.
    ProtocolWithUser,
};

// What one peer's protocol asks of its socket beyond the common path; each has a default.
struct PeerProtocol {
    PeerHandshake handshake = PeerHandshake::SocketOpen;
    // The address of each attempt (a resumption's own address); none: the address set.
    std::function<QString()> nextAddress;
    // How a close by the peer or a failed link ends the connection; none: tried again, with
    // the socket's error or "<peer> closed the connection".
    std::function<PeerEnd(const PeerClose&)> readClose;
    // How an ending that is to be tried again reads before the next attempt is planned (the
    // client gave up what that attempt would resume, and says so); none: as it is.
    std::function<PeerEnd(const PeerEnd&)> readRetry;
    PeerCloseCodes closeCodes;
    QStringList subprotocols;
    // Why no attempt can be made now (a password the keyring has not given yet); none: ready.
    // An attempt it stops fails without a socket and is tried again with backoff.
    std::function<std::optional<QString>()> beforeAttempt;
    // Whether an ending that would be tried again is (a switch the user turned on); none:
    // always. When not, the connection is left disconnected, saying why.
    std::function<bool()> keepTrying;
};

// A protocol that differs only in when its connection counts as made.
inline PeerProtocol protocolWith(PeerHandshake handshake) {
    PeerProtocol protocol;
    protocol.handshake = handshake;
    return protocol;
}

// The WebSocket to one peer, kept open: it owns the socket, its watch (handshake bound, pings,
// silence bound), the connection's status and the backoff. It is opened when the address is
// set and again, with jittered backoff, after every ending that is not the user's to mend,
// for as long as an address is set. The client speaks its protocol over it and says when the
// handshake is done and how a connection it ends ends; every change to Failed or Reconnecting
// is logged once with the peer and its address.
class PeerSocket {
public:
    // `peer` names it in the log and the status ("GoXLR", "Speaker.bot"). The backoff's waits
    // run on `schedule`; the other bounds on real time.
    PeerSocket(QString peer, const QLoggingCategory& log, ConnectionBounds bounds,
               ScheduleFn schedule = timerSchedule(), PeerProtocol protocol = {});
    ~PeerSocket();
    PeerSocket(const PeerSocket&) = delete;
    PeerSocket& operator=(const PeerSocket&) = delete;

    // Closes any earlier connection, then connects to the address (none: stays closed). A
    // text that is no ws:// or wss:// address is said to be one and not tried.
    void setAddress(const std::optional<QString>& url);
    const std::optional<QString>& address() const { return address_; }
    // Opens again at once unless connected or connecting, even between retries or after
    // an ending that needed the user; the backoff starts afresh.
    void reconnect();
    // Closes and tries nothing more until `reconnect` or a new address; the address stays.
    void stop() { end(PeerEnding::Stop, {}); }
    // The client ends the connection (or the wait for the next attempt) this way.
    void end(PeerEnding ending, const QString& why);
    // The protocol's handshake is done: the connection counts as made.
    void handshakeDone();
    // The other's open socket carries this connection on from now (the peer moved the session
    // to another address and welcomed it there); this one's socket closes, the other is left
    // with none and tries nothing.
    void takeOver(PeerSocket& other);

    ConnectionStatus& status() { return status_; }
    const ConnectionStatus& status() const { return status_; }
    bool isConnected() const { return status_.state().phase == ConnectionState::Phase::Connected; }
    // A socket is open or opening.
    bool underWay() const { return bool(socket_); }
    // Sends one text message; nothing while no socket is open.
    void send(const QString& text);

    // The socket opened: the client begins its handshake.
    Signal<>& opened() { return opened_; }
    Signal<const QString&>& received() { return received_; }
    Signal<const QByteArray&>& receivedBytes() { return receivedBytes_; }
    // A connection or an attempt ended, before the status says what follows: what waits on
    // the peer fails here. Listeners must not destroy the socket.
    Signal<const PeerEnd&>& ended() { return ended_; }

private:
    void open();
    // Hands the socket's endings and messages to this peer socket.
    void wire(QWebSocket* socket);
    void closedByPeer(const QWebSocket* socket);
    // Closes the socket with the ending's code, if one is open; nothing is told.
    void closeSocket(PeerEnding ending);
    void finish(PeerEnd end);
    int closeCode(PeerEnding ending) const;

    QString peer_;
    const QLoggingCategory& log_;
    std::optional<QString> address_;
    ConnectionBounds bounds_;
    PeerProtocol protocol_;
    std::shared_ptr<QWebSocket> socket_;
    std::unique_ptr<SocketWatch> watch_;
    ConnectionStatus status_;
    Reconnector reconnect_;
    Signal<> opened_;
    Signal<const QString&> received_;
    Signal<const QByteArray&> receivedBytes_;
    Signal<const PeerEnd&> ended_;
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
void closeWithGoodbye(QWebSocket& socket, int code = 1000, const QString& reason = {});

} // namespace lattiscope

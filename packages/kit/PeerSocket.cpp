/*
 * Keeps one outgoing WebSocket to a peer and reconnects it. setAddress or reconnect leads to open,
 * which builds a size-limited socket, a SocketWatch and the signal handlers. Every way a link ends
 * goes through finish: a close by the peer, a socket error, a watch timeout or an explicit end.
 * finish closes the socket, lets the protocol hooks reword the ending and emits ended. It then
 * either stops, fails, or passes the loss to reconnect_, which calls open again. status_ is shared
 * with reconnect_ and with each watch.
 */
#include "packages/kit/PeerSocket.h"

#include <QWebSocket>
#include <QWebSocketHandshakeOptions>

namespace lattiscope {

std::shared_ptr<QWebSocket> newWebSocket(const ConnectionBounds& bounds) {
    // The deleter drops every signal connection first, so closing reaches no handler. It then
    // sends a close frame if still connected, aborts, and defers the delete because the socket may
    // be released inside one of its own signals.
    std::shared_ptr<QWebSocket> made(new QWebSocket, [](QWebSocket* socket) {
        socket->disconnect();
        closeWithGoodbye(*socket);
        socket->abort();
        socket->deleteLater();
    });
    limitIncoming(*made, bounds);
    return made;
}

void limitIncoming(QWebSocket& socket, const ConnectionBounds& bounds) {
    // The same limit applies to single frames and to whole messages.
    socket.setMaxAllowedIncomingMessageSize(quint64(bounds.messageLimitBytes));
    socket.setMaxAllowedIncomingFrameSize(quint64(bounds.messageLimitBytes));
}

void closeWithGoodbye(QWebSocket& socket, int code, const QString& reason) {
    // Only a connected socket gets a close frame; any other is left to abort.
    if (socket.state() != QAbstractSocket::ConnectedState) return;
    socket.close(QWebSocketProtocol::CloseCode(code), reason);
    // Flushing pushes the close frame out before a later abort can drop it.
    socket.flush();
}

PeerSocket::PeerSocket(QString peer, const QLoggingCategory& log, ConnectionBounds bounds,
                       ScheduleFn schedule, PeerProtocol protocol)
    : peer_(std::move(peer)), log_(log), bounds_(bounds), protocol_(std::move(protocol)),
      reconnect_(
          bounds.backoff, [this] { open(); }, &status_, std::move(schedule)) {
    // A request to check the connection now ends the current link as a retry.
    checkNowThrough(status_, reconnect_,
                    [this](const QString& why) { end(PeerEnding::Retry, why); });
}

PeerSocket::~PeerSocket() {
    closeSocket(PeerEnding::Stop);
}

void PeerSocket::setAddress(const std::optional<QString>& url) {
    // Any scheduled reconnect is stopped before the address changes.
    reconnect_.stop();
    if (socket_) {
        closeSocket(PeerEnding::Stop);
        // Listeners hear a Stop for the old link, but finish is not called, so no reconnect is
        // scheduled.
        ended_.emit({PeerEnding::Stop, {}});
    }
    address_ = url;
    status_.disconnected();
    // With no address, the peer stays disconnected.
    if (address_) open();
}

void PeerSocket::reconnect() {
    // Does nothing while a socket exists or when no address is set.
    if (socket_ || !address_) return;
    reconnect_.stop();
    open();
}

void PeerSocket::open() {
    if (!address_) return;
    // nextAddress may give a different address on each attempt; without it, the set address is
    // used.
    const QString address = protocol_.nextAddress ? protocol_.nextAddress() : *address_;
    status_.identify(peer_, address);
    if (protocol_.beforeAttempt)
        if (std::optional<QString> notReady = protocol_.beforeAttempt())
            return finish({PeerEnding::Retry, *notReady});
    QUrl url(address, QUrl::StrictMode);
    if (!url.isValid() || (url.scheme() != "ws" && url.scheme() != "wss") || url.host().isEmpty()) {
        status_.failed(
            QString("\"%1\" is not a WebSocket address (ws://host:port/path)").arg(address));
        return;
    }
    socket_ = newWebSocket(bounds_);
    QWebSocket* socket = socket_.get();
    watch_ = std::make_unique<SocketWatch>(
        *socket, peer_ + " at " + status_.address(), bounds_,
        [this](const QString& why) { end(PeerEnding::Retry, why); }, &status_);
    QObject::connect(socket, &QWebSocket::connected, socket, [this] {
        // SocketOpen counts the connection as made once the socket opens. ProtocolWithUser ends
        // the watch's handshake bound here but waits for handshakeDone to count the connection as
        // made. Protocol waits for handshakeDone for both.
        switch (protocol_.handshake) {
        case PeerHandshake::SocketOpen:
            handshakeDone();
            break;
        case PeerHandshake::ProtocolWithUser:
            watch_->handshakeDone(); // the bound ends; the pings begin
            break;
        case PeerHandshake::Protocol:
            break;
        }
        opened_.emit();
    });
    wire(socket);
    status_.connecting();
    QWebSocketHandshakeOptions handshake;
    handshake.setSubprotocols(protocol_.subprotocols);
    socket->open(url, handshake);
}

void PeerSocket::wire(QWebSocket* socket) {
    // A refused link may end with an error and no disconnection.
    QObject::connect(socket, &QWebSocket::disconnected, socket,
                     [this, socket] { closedByPeer(socket); });
    QObject::connect(socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), socket,
                     [this, socket] {
                         // Only an error that leaves the socket unconnected ends the link.
                         if (socket->state() == QAbstractSocket::UnconnectedState)
                             closedByPeer(socket);
                     });
    QObject::connect(socket, &QWebSocket::textMessageReceived, socket,
                     [this](const QString& text) { received_.emit(text); });
    QObject::connect(socket, &QWebSocket::binaryMessageReceived, socket,
                     [this](const QByteArray& bytes) { receivedBytes_.emit(bytes); });
}

void PeerSocket::takeOver(PeerSocket& other) {
    if (!other.socket_) return;
    // Our own socket is closed with the resume code, without reporting an ending.
    closeSocket(PeerEnding::Resume);
    other.watch_.reset(); // before the socket it watches
    socket_ = std::move(other.socket_);
    QWebSocket* socket = socket_.get();
    // Removes the handlers the other peer connected with this socket as their context.
    QObject::disconnect(socket, nullptr, socket, nullptr); // the other's wiring
    wire(socket);
    watch_ = std::make_unique<SocketWatch>(
        *socket, peer_ + " at " + status_.address(), bounds_,
        [this](const QString& why) { end(PeerEnding::Retry, why); }, &status_);
    // A socket that is taken over is already past its handshake.
    watch_->handshakeDone();
    other.reconnect_.stop();
    // The other peer is left with no socket and no scheduled reconnect.
    other.status_.disconnected();
    reconnect_.connectionMade();
}

void PeerSocket::handshakeDone() {
    if (!socket_) return;
    // For ProtocolWithUser the watch was already told when the socket opened.
    if (protocol_.handshake != PeerHandshake::ProtocolWithUser) watch_->handshakeDone();
    reconnect_.connectionMade();
}

void PeerSocket::closedByPeer(const QWebSocket* socket) {
    // Signals from a socket already replaced or closed are ignored.
    if (socket != socket_.get()) return;
    PeerClose close{int(socket->closeCode()), socket->closeReason(), {}};
    // UnknownSocketError stands for no error; any other error adds its text.
    if (socket->error() != QAbstractSocket::UnknownSocketError) close.error = socket->errorString();
    if (protocol_.readClose) return finish(protocol_.readClose(close));
    finish({PeerEnding::Retry,
            close.error.isEmpty() ? peer_ + " closed the connection" : close.error});
}

void PeerSocket::end(PeerEnding ending, const QString& why) {
    closeSocket(ending);
    finish({ending, why});
}

void PeerSocket::closeSocket(PeerEnding ending) {
    watch_.reset(); // before the socket it watches
    // Let go of before it closes: a close may report itself at once.
    if (auto socket = std::move(socket_)) closeWithGoodbye(*socket, closeCode(ending));
}

void PeerSocket::finish(PeerEnd end) {
    closeSocket(end.ending);
    const bool retried = end.ending == PeerEnding::Retry || end.ending == PeerEnding::Resume;
    // readRetry may reword a Retry or Resume, or change it into another ending.
    if (retried && protocol_.readRetry) end = protocol_.readRetry(end);
    if (!end.why.isEmpty())
        qCInfo(log_).noquote() << peer_ << "at" << status_.address()
                               << "is disconnected:" << end.why;
    ended_.emit(end);
    // Stop ends as stopped and NeedsUser ends as failed with its reason, and neither is retried.
    // Retry and Resume are handed to reconnect_ unless keepTrying says no, which leaves the peer
    // disconnected.
    switch (end.ending) {
    case PeerEnding::Stop:
        reconnect_.stop();
        status_.stopped();
        return;
    case PeerEnding::NeedsUser:
        reconnect_.stop();
        status_.failed(end.why);
        return;
    case PeerEnding::Retry:
    case PeerEnding::Resume:
        if (protocol_.keepTrying && !protocol_.keepTrying()) {
            reconnect_.stop();
            status_.disconnected(end.why);
            return;
        }
        reconnect_.connectionLost(end.why);
        return;
    }
}

int PeerSocket::closeCode(PeerEnding ending) const {
    switch (ending) {
    case PeerEnding::Stop:
        return protocol_.closeCodes.stop;
    case PeerEnding::Retry:
        return protocol_.closeCodes.retry;
    case PeerEnding::Resume:
        return protocol_.closeCodes.resume;
    case PeerEnding::NeedsUser:
        break;
    }
    return protocol_.closeCodes.needsUser;
}

void PeerSocket::send(const QString& text) {
    // Without a socket the text is dropped and nothing is reported.
    if (socket_) socket_->sendTextMessage(text);
}

} // namespace lattiscope

/*
 * Keeps one WebSocket to a peer open and reopens it through a Reconnector after every loss. open
 * creates the socket and its SocketWatch, and the watch's timeouts report through lost just as a
 * close does. lost logs, drops both, and hands the reason to the Reconnector, which schedules open
 * again. A change of address, a reconnect or a stop resets the backoff and drops the current
 * socket before anything new is opened.
 */
#include "packages/kit/ReconnectingSocket.h"

#include <QWebSocket>

namespace lattiscope {

std::shared_ptr<QWebSocket> newWebSocket(const ConnectionBounds& bounds) {
    // The deleter runs in this order: it cuts every signal so nothing reaches this code while the
    // socket closes, sends a normal close frame if the socket is connected, aborts, and finally
    // defers deletion to the event loop. Deletion is deferred because the last reference may be
    // released inside one of the socket's own signals.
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
    // The same byte limit bounds both whole messages and single frames.
    socket.setMaxAllowedIncomingMessageSize(quint64(bounds.messageLimitBytes));
    socket.setMaxAllowedIncomingFrameSize(quint64(bounds.messageLimitBytes));
}

void closeWithGoodbye(QWebSocket& socket) {
    if (socket.state() != QAbstractSocket::ConnectedState) return;
    socket.close(QWebSocketProtocol::CloseCodeNormal);
    socket.flush();
}

ReconnectingSocket::ReconnectingSocket(QString peer, const QLoggingCategory& log,
                                       ConnectionBounds bounds, ScheduleFn schedule)
    : peer_(std::move(peer)), log_(log), bounds_(bounds),
      reconnect_(
          bounds.backoff, [this] { open(); }, &status_, std::move(schedule)) {
    // A check-now request drops a connected socket through lost, so it takes the same logging and
    // backoff path as any other loss.
    checkNowThrough(status_, reconnect_, [this](const QString& why) { lost(why); });
}

ReconnectingSocket::~ReconnectingSocket() = default;

void ReconnectingSocket::setAddress(const std::optional<QString>& url) {
    // Stopping the reconnector before dropping the socket keeps a pending attempt from opening the
    // old address.
    reconnect_.stop();
    drop();
    address_ = url;
    status_.disconnected();
    if (address_) open();
}

void ReconnectingSocket::reconnect() {
    if (isConnected() || !address_) return;
    // Stopping the reconnector resets its count, so the backoff starts over from the first delay
    // if this attempt fails.
    reconnect_.stop();
    drop();
    open();
}

void ReconnectingSocket::stop() {
    reconnect_.stop();
    drop();
    status_.stopped();
}

void ReconnectingSocket::drop() {
    watch_.reset(); // before the socket it watches
    socket_.reset();
}

void ReconnectingSocket::open() {
    if (!address_) return;
    status_.identify(peer_, *address_);
    QUrl url(*address_, QUrl::StrictMode);
    if (!url.isValid() || (url.scheme() != "ws" && url.scheme() != "wss") || url.host().isEmpty()) {
        status_.failed(
            QString("\"%1\" is not a WebSocket address (ws://host:port/path)").arg(*address_));
        return;
    }
    socket_ = newWebSocket(bounds_);
    QWebSocket* socket = socket_.get();
    // The watch is given the socket by reference, which is why drop resets the watch before the
    // socket.
    watch_ = std::make_unique<SocketWatch>(
        *socket, peer_ + " at " + *address_, bounds_, [this](const QString& why) { lost(why); },
        &status_);
    // Each connection uses the socket as its context, so it ends with the socket. The reconnector
    // resets its count and marks the status connected before listeners hear opened.
    QObject::connect(socket, &QWebSocket::connected, socket, [this] {
        watch_->handshakeDone();
        reconnect_.connectionMade();
        opened_.emit();
    });
    // The socket pointer is captured so that closed can tell an earlier attempt's socket from the
    // current one.
    QObject::connect(socket, &QWebSocket::disconnected, socket, [this, socket] { closed(socket); });
    QObject::connect(socket, &QWebSocket::textMessageReceived, socket,
                     [this](const QString& text) { received_.emit(text); });
    QObject::connect(socket, &QWebSocket::binaryMessageReceived, socket,
                     [this](const QByteArray& bytes) { receivedBytes_.emit(bytes); });
    status_.connecting();
    socket->open(url);
}

void ReconnectingSocket::closed(const QWebSocket* socket) {
    // A signal from a socket that is no longer current is ignored, so an old socket cannot end the
    // new connection.
    if (socket != socket_.get()) return;
    QString why = socket->errorString();
    // A close by the peer may leave an empty or unknown error, so it is reported as the peer
    // closing the connection.
    if (why.isEmpty() || socket->error() == QAbstractSocket::UnknownSocketError)
        why = peer_ + " closed the connection";
    lost(why);
}

void ReconnectingSocket::lost(const QString& why) {
    // Every loss is logged here, whether it comes from the watch's timeouts or from a close, and
    // the socket is dropped before the reconnector schedules the next open.
    qCInfo(log_).noquote() << peer_ << "at" << *address_ << "is disconnected:" << why;
    drop();
    reconnect_.connectionLost(why);
}

void ReconnectingSocket::send(const QString& text) {
    socket_->sendTextMessage(text);
}

} // namespace lattiscope

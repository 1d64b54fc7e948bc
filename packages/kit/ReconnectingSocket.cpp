#include "packages/kit/ReconnectingSocket.h"

#include <QWebSocket>

namespace lattiscope {

std::shared_ptr<QWebSocket> newWebSocket() {
    return std::shared_ptr<QWebSocket>(new QWebSocket, [](QWebSocket* socket) {
        socket->disconnect();
        socket->abort();
        socket->deleteLater();
    });
}

ReconnectingSocket::ReconnectingSocket(QString peer, const QLoggingCategory& log,
                                       BackoffPolicy backoff, ScheduleFn schedule)
    : peer_(std::move(peer)), log_(log),
      reconnect_(
          backoff, [this] { open(); }, &status_, std::move(schedule)) {}

ReconnectingSocket::~ReconnectingSocket() = default;

void ReconnectingSocket::setAddress(const std::optional<QString>& url) {
    reconnect_.stop();
    socket_.reset();
    address_ = url;
    status_.disconnected();
    if (address_) open();
}

void ReconnectingSocket::open() {
    if (!address_) return;
    QUrl url(*address_, QUrl::StrictMode);
    if (!url.isValid() || (url.scheme() != "ws" && url.scheme() != "wss") || url.host().isEmpty()) {
        status_.disconnected("Not a WebSocket address (ws://host:port/path)");
        return;
    }
    socket_ = newWebSocket();
    QWebSocket* socket = socket_.get();
    QObject::connect(socket, &QWebSocket::connected, socket, [this] {
        reconnect_.connectionMade();
        opened_.emit();
    });
    QObject::connect(socket, &QWebSocket::disconnected, socket, [this, socket] { closed(socket); });
    QObject::connect(socket, &QWebSocket::textMessageReceived, socket, [this](const QString& text) {
        status_.messageReceived();
        received_.emit(text);
    });
    status_.connecting();
    socket->open(url);
}

void ReconnectingSocket::closed(const QWebSocket* socket) {
    if (socket != socket_.get()) return;
    QString why = socket->errorString();
    if (why.isEmpty() || socket->error() == QAbstractSocket::UnknownSocketError)
        why = peer_ + " closed the connection";
    qCInfo(log_).noquote() << peer_ << "at" << *address_ << "is disconnected:" << why;
    socket_.reset();
    reconnect_.connectionLost(why);
}

void ReconnectingSocket::send(const QString& text) {
    socket_->sendTextMessage(text);
}

} // namespace lattiscope

/*
 * Serves a loopback HTTP endpoint that answers one request per connection with the health log as
 * JSON. accept takes each pending connection, refuses it beyond kMostOpen and arms a timeout that
 * aborts it. read waits until the request head is complete, then answers with one status and
 * closes. open_ counts live sockets and drops each time a socket is destroyed.
 */
#include "apps/run/HealthServer.h"

#include "packages/kit/HealthLog.h"

#include <QJsonDocument>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

namespace lattiscope {

namespace {

void answer(QTcpSocket* socket, int status, const char* reason, const QByteArray& body,
            const char* type = "text/plain; charset=utf-8") {
    // Content-Length and Connection: close tell the client where the answer ends; the disconnect
    // that follows waits for the queued bytes to be written.
    socket->write(QByteArray("HTTP/1.1 ") + QByteArray::number(status) + " " + reason +
                  "\r\nContent-Type: " + type +
                  "\r\nContent-Length: " + QByteArray::number(body.size()) +
                  "\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n" + body);
    socket->disconnectFromHost();
}

} // namespace

HealthServer::HealthServer(const HealthLog& log, uint16_t port)
    : log_(log), server_(new QTcpServer(this)) {
    // A failed listen leaves the object in place but silent; error_ carries the reason for the
    // caller to report.
    if (!server_->listen(QHostAddress::LocalHost, port))
        error_ = QString("cannot answer health requests on 127.0.0.1:%1: %2")
                     .arg(port)
                     .arg(server_->errorString());
    connect(server_, &QTcpServer::newConnection, this, [this] { accept(); });
}

uint16_t HealthServer::port() const {
    return server_->serverPort();
}

void HealthServer::accept() {
    while (QTcpSocket* socket = server_->nextPendingConnection()) {
        // Connections over the limit are aborted at once, without an answer.
        if (open_ >= kMostOpen) { // a flood of idle connections does not pile up
            socket->abort();
            socket->deleteLater();
            continue;
        }
        ++open_;
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        // Counting down on destruction covers every way out: a normal close, an abort from the
        // timeout or an error.
        connect(socket, &QObject::destroyed, this, [this] { --open_; });
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { read(socket); });
        // The socket is the timer's context, so a socket already deleted cancels its timeout; the
        // 5 s bound covers the whole exchange, not the idle time between bytes.
        QTimer::singleShot(kRequestTimeoutMs, socket, [socket] { socket->abort(); });
    }
}

void HealthServer::read(QTcpSocket* socket) {
    // What was read stays on the socket until the head is whole.
    const QByteArray head = socket->peek(kMostRequestBytes + 1);
    const qsizetype end = head.indexOf("\r\n\r\n");
    if (end < 0) {
        if (head.size() > kMostRequestBytes)
            answer(socket, 431, "Request Header Fields Too Large", "request too long\n");
        return;
    }
    // One request per connection.
    QObject::disconnect(socket, &QTcpSocket::readyRead, this, nullptr);
    const QList<QByteArray> line = head.left(head.indexOf("\r\n")).split(' ');
    // The query string is dropped, so /health?x=1 still counts as /health.
    const QByteArray path = line.value(1).split('?').value(0);
    // Checks run from the request line's shape to the path to the method, so POST /other gets 404,
    // not 405.
    if (line.size() != 3 || !line[2].startsWith("HTTP/1."))
        answer(socket, 400, "Bad Request", "not an HTTP request\n");
    else if (path != "/health")
        answer(socket, 404, "Not Found", "only /health is here\n");
    else if (line[0] != "GET")
        answer(socket, 405, "Method Not Allowed", "only GET\n");
    else
        answer(socket, 200, "OK", QJsonDocument(healthJson(log_)).toJson(QJsonDocument::Compact),
               "application/json");
}

} // namespace lattiscope

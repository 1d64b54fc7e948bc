/*
 * Relays TCP between local clients and an upstream port on the Qt event loop. Each accepted client
 * gets a Link that pairs it with a new upstream socket, and readyRead on either side calls pass to
 * copy the bytes available to the other side. links_ keeps each Link for dropAll and linksOpen,
 * and the signal lambdas also hold a shared_ptr to it. frozen_, read by pass and by the end
 * lambda, lets a test stop traffic and disconnects without closing any socket.
 */
#include "FaultProxy.h"

#include <QHostAddress>
#include <stdexcept>

namespace lattiscope::testing {

FaultProxy::FaultProxy(uint16_t upstreamPort) : upstream_(upstreamPort) {
    if (!server_.listen(QHostAddress::LocalHost, 0))
        throw std::runtime_error("the fault proxy could not listen");
    port_ = server_.serverPort();
    QObject::connect(&server_, &QTcpServer::newConnection, this, [this] { accept(); });
}

FaultProxy::~FaultProxy() {
    dropAll();
}

std::string FaultProxy::url(const std::string& path) const {
    return "ws://127.0.0.1:" + std::to_string(port_) + path;
}

void FaultProxy::accept() {
    // Drains every pending connection, since one newConnection signal may stand for several
    // clients.
    while (QTcpSocket* client = server_.nextPendingConnection()) {
        ++accepted_;
        auto link = std::make_shared<Link>();
        link->client = client;
        link->upstream = new QTcpSocket(this);
        QTcpSocket* upstream = link->upstream;
        QObject::connect(client, &QTcpSocket::readyRead, this,
                         [this, link] { pass(link->client, link->upstream); });
        QObject::connect(upstream, &QTcpSocket::readyRead, this,
                         [this, link] { pass(link->upstream, link->client); });
        // When one side ends, the other follows (as a plain relay would), unless frozen.
        auto end = [this, link] {
            if (frozen_) return;
            if (link->client) link->client->disconnectFromHost();
            if (link->upstream) link->upstream->disconnectFromHost();
        };
        QObject::connect(client, &QTcpSocket::disconnected, this, end);
        QObject::connect(upstream, &QTcpSocket::disconnected, this, end);
        // Bytes a client sends before the upstream connects stay in its buffer, because pass
        // refuses while the target is not connected; they are passed here once the connection is
        // made.
        QObject::connect(upstream, &QTcpSocket::connected, this,
                         [this, link] { pass(link->client, link->upstream); });
        // upstream_ is read when the client is accepted, so setUpstream affects only links made
        // after it.
        upstream->connectToHost(QHostAddress::LocalHost, upstream_);
        links_.push_back(link);
    }
}

void FaultProxy::pass(QTcpSocket* from, QTcpSocket* to) {
    // Frozen: the bytes stay unread in the kernel, as with a stopped process.
    if (frozen_ || !from || !to || to->state() != QAbstractSocket::ConnectedState) return;
    // Takes everything buffered on that side; after a thaw, bytes held during the freeze move only
    // on that side's next readyRead.
    to->write(from->readAll());
}

void FaultProxy::dropAll() {
    // Empties links_ first, so linksOpen reports 0 at once and a second call does nothing; abort
    // closes each socket without a closing handshake.
    for (const auto& link : std::exchange(links_, {})) {
        if (link->client) {
            link->client->abort();
            link->client->deleteLater();
        }
        if (link->upstream) {
            link->upstream->abort();
            link->upstream->deleteLater();
        }
    }
}

void FaultProxy::refuse() {
    server_.close();
}

void FaultProxy::listenAgain() {
    // Does nothing while the proxy is still listening; otherwise it reuses the same port number,
    // so url() stays valid.
    if (!server_.isListening() && !server_.listen(QHostAddress::LocalHost, port_))
        throw std::runtime_error("the fault proxy could not listen again on its port");
}

int FaultProxy::linksOpen() const {
    int open = 0;
    for (const auto& link : links_)
        if (link->client && link->client->state() == QAbstractSocket::ConnectedState) ++open;
    return open;
}

} // namespace lattiscope::testing

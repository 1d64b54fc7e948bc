#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace lattiscope::testing {

// A TCP relay on 127.0.0.1 between a client under test and a stand-in, that misbehaves on
// demand the way networks and peers do: it freezes (the sockets stay open, nothing more is
// passed either way, pings included, like a peer that went to sleep), drops every link
// without a closing handshake, refuses new connections, or accepts them and passes nothing
// (a handshake that stalls). It runs on the test's event loop.
class FaultProxy : public QObject {
public:
    explicit FaultProxy(uint16_t upstreamPort);
    ~FaultProxy() override;

    uint16_t port() const { return port_; }
    // The relay's address with the stand-in's path: "ws://127.0.0.1:<port><path>".
    std::string url(const std::string& path = "/") const;

    // Later links go to another stand-in (a peer that restarted elsewhere).
    void setUpstream(uint16_t port) { upstream_ = port; }
    // Passes nothing from now on, in either direction, until thawed; new links freeze too.
    void freeze(bool frozen = true) { frozen_ = frozen; }
    // Closes every open link at once, both sides, without a closing handshake.
    void dropAll();
    // Stops listening (connections are refused) or listens again on the same port.
    void refuse();
    void listenAgain();
    int linksAccepted() const { return accepted_; }
    int linksOpen() const;

private:
    struct Link {
        QPointer<QTcpSocket> client, upstream;
    };
    void accept();
    void pass(QTcpSocket* from, QTcpSocket* to);

    QTcpServer server_;
    uint16_t port_ = 0;
    uint16_t upstream_;
    bool frozen_ = false;
    int accepted_ = 0;
    std::vector<std::shared_ptr<Link>> links_;
};

} // namespace lattiscope::testing

#pragma once

#include "core/engine/Signal.h"
#include "core/schemas/Package.h"
#include "packages/kit/PackageEnvironment.h"
#include "packages/kit/PersistedSetting.h"
#include "packages/kit/WebSocketServerBridge.h"

#include <map>
#include <set>
#include <vector>

namespace lattiscope {

// "WebSocket Server": local WebSocket servers on ports the user chooses, whose clients'
// connects, disconnects and texts start graphs, and which graphs send texts through.
class WebSocketServerPackage : public Package {
public:
    static constexpr char kName[] = "WebSocket Server"; // in projects, menus and the panel registry

    struct Server {
        int64_t port;
        std::vector<QString> alsoAllowed; // web pages from elsewhere the user let connect
        std::set<int64_t> connections;    // client ids connected now
        QString error;                    // why the port could not be opened; empty while serving
        Subscription running;
    };

    explicit WebSocketServerPackage(const PackageEnvironment& environment);

    // Starts a server on the port (restarting one already there) and remembers the port.
    void startServer(int64_t port);
    void stopServer(int64_t port);
    // Lets web pages from these origins ("https://overlay.example") connect to the port's
    // server besides programs and this machine's pages; the server restarts with them.
    void allowOrigins(int64_t port, std::vector<QString> origins);
    // The servers in the order they were started.
    const std::vector<Server>& websockets() const { return servers_; }
    // Something about the servers or their clients changed.
    Signal<>& changed() { return changed_; }

private:
    Server* find(int64_t port);
    void received(int64_t port, const ServerMessage& message);
    void rememberPorts();

    WebSocketServerBridge bridge_;
    PersistedSetting<std::vector<int64_t>> ports_;
    // Kept beside the ports, under a key of its own, so older settings stay as they were.
    PersistedSetting<std::map<int64_t, std::vector<QString>>> origins_;
    std::vector<Server> servers_;
    Signal<> changed_;
};

std::unique_ptr<Package> createWebSocketServerPackage(const PackageEnvironment& environment);

} // namespace lattiscope

#pragma once

#include "core/services/HostBridge.h"

#include <QString>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace lattiscope {

// One event of a local WebSocket server, as the host reports it.
struct ServerMessage {
    enum class Kind { Connected, Disconnected, Text };
    Kind kind;
    int64_t client;
    QString text; // Text only
};

// The host's local WebSocket servers (127.0.0.1) as the packages that serve other programs
// use them: a server runs while its subscription lives.
class WebSocketServerBridge {
public:
    explicit WebSocketServerBridge(HostBridge* host) : host_(host) {}

    // Starts a server on the port; its events go to `onMessage`. A port that cannot be opened
    // calls `onError` with why ("Port 1890 is in use"). Dropping the subscription stops the
    // server and closes its connections. Programs and this machine's pages may connect; web
    // pages from elsewhere only when their origin is in `alsoAllowed`.
    Subscription startServer(int64_t port, std::function<void(const ServerMessage&)> onMessage,
                             HostBridge::SubscriptionErrorFn onError);
    Subscription startServer(int64_t port, const std::vector<QString>& alsoAllowed,
                             std::function<void(const ServerMessage&)> onMessage,
                             HostBridge::SubscriptionErrorFn onError);
    // Sends the text to one client of the port, or to all of them; nobody waits for it, and a
    // failure goes to the log.
    void sendMessage(int64_t port, std::optional<int64_t> client, const QString& data);

private:
    HostBridge* host_;
};

} // namespace lattiscope

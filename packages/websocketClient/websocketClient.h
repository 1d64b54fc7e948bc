#pragma once

#include "core/Package.h"
#include "core/Signal.h"
#include "packages/kit/PackageEnvironment.h"
#include "packages/kit/PersistedSetting.h"

#include <QString>
#include <memory>
#include <vector>

class QWebSocket;

namespace lattiscope {

// "Websocket": connections to WebSocket servers the user lists; each text received starts
// graphs, and graphs send texts to a connected address.
class WebSocketClientPackage : public Package {
public:
    enum class State { Connecting, Connected, Disconnected };
    struct Connection {
        QString url;
        State state = State::Connecting;
        std::shared_ptr<QWebSocket> socket;
    };

    explicit WebSocketClientPackage(const PackageEnvironment& environment);
    ~WebSocketClientPackage() override;

    // Connects to the address (again) and remembers it. With `retry`, a connection that was
    // open and closes is opened once more at once.
    enum class Retry { Once, Never };
    void addWebsocket(const QString& url, Retry retry = Retry::Once);
    void removeWebsocket(const QString& url);
    // The addresses in the order they were added.
    const std::vector<Connection>& websockets() const { return connections_; }
    // Sends a text to a connected address; fails naming the address when it is not connected.
    void send(const QString& url, const QString& text);
    Signal<>& changed() { return changed_; }

private:
    Connection* find(const QString& url);
    void closed(const QString& url, const QWebSocket* socket, Retry retry);
    void rememberAddresses();

    PersistedSetting<std::vector<QString>> addresses_;
    std::vector<Connection> connections_;
    Signal<> changed_;
};

std::unique_ptr<Package> createWebSocketClientPackage(const PackageEnvironment& environment);

} // namespace lattiscope

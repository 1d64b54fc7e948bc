#pragma once

#include "core/engine/Signal.h"
#include "core/schemas/Package.h"
#include "packages/kit/PackageEnvironment.h"
#include "packages/kit/PeerSocket.h"
#include "packages/kit/PersistedSetting.h"

#include <QString>
#include <memory>
#include <vector>

namespace lattiscope {

// "Websocket": connections to WebSocket servers the user lists, each kept open (tried again
// with backoff after every failure or loss until the user stops or removes it); each text
// received starts graphs, and graphs send texts to a connected address.
class WebSocketClientPackage : public Package {
public:
    static constexpr char kName[] = "Websocket"; // in projects, menus and the panel registry

    struct Connection {
        QString url;
        std::unique_ptr<PeerSocket> socket;
        Subscription texts, bytes, states;
    };

    // The backoff's waits run on `schedule`; the other bounds on real time.
    WebSocketClientPackage(const PackageEnvironment& environment, ConnectionBounds bounds,
                           ScheduleFn schedule);
    ~WebSocketClientPackage() override;

    // Connects to the address (again, at once) and remembers it.
    void addWebsocket(const QString& url);
    // Closes the connection until the user connects it again; the address is kept.
    void stopWebsocket(const QString& url);
    void removeWebsocket(const QString& url);
    // The addresses in the order they were added.
    const std::vector<std::unique_ptr<Connection>>& websockets() const { return connections_; }
    // Sends a text to a connected address; fails naming the address when it is not connected.
    void send(const QString& url, const QString& text);
    Signal<>& changed() { return changed_; }

private:
    Connection* find(const QString& url);
    void received(const QString& url, const QString& text);
    void rememberAddresses();

    PersistedSetting<std::vector<QString>> addresses_;
    ConnectionBounds bounds_;
    ScheduleFn schedule_;
    std::vector<std::unique_ptr<Connection>> connections_;
    Signal<> changed_;
};

std::unique_ptr<Package> createWebSocketClientPackage(const PackageEnvironment& environment);
// With bounds and a clock tests set by hand.
std::unique_ptr<Package> createWebSocketClientPackage(const PackageEnvironment& environment,
                                                      ConnectionBounds bounds, ScheduleFn schedule);

} // namespace lattiscope

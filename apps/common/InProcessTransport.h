#pragma once

#include "core/services/HostBridgeClient.h"
#include "host/HostServer.h"

#include <QObject>
#include <memory>

namespace lattiscope {

// The bridge inside one process: requests are posted onto the host's runtime, and the
// host's answers and events are queued onto the main thread, where the client takes them.
// One transport is one interface session; ending it stops the session's subscriptions.
class InProcessTransport : public HostTransport {
public:
    explicit InProcessTransport(host::HostServer& server);
    ~InProcessTransport() override;

    HostBridgeClient& client() { return client_; }

    void sendRequest(Json request) override;
    void invoke(const QString& command, Json args,
                std::function<void(bool ok, Json value)> done) override;

private:
    // Shared with the host's threads: they deliver only while the receiver exists.
    struct Receiver {
        std::mutex mutex;
        QObject* object = nullptr;
        void deliver(std::function<void()> work);
    };

    host::HostServer& server_;
    HostBridgeClient client_{*this};
    std::unique_ptr<QObject> object_ = std::make_unique<QObject>();
    std::shared_ptr<Receiver> receiver_ = std::make_shared<Receiver>();
    host::HostServer::SessionId session_ = 0;
};

} // namespace lattiscope

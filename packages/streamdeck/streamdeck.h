#pragma once

#include "core/engine/Signal.h"
#include "core/schemas/Package.h"
#include "packages/kit/PackageEnvironment.h"
#include "packages/kit/PersistedSetting.h"
#include "packages/kit/WebSocketServerBridge.h"

#include <optional>

namespace lattiscope {

// "Stream Deck WebSocket": one local server a Stream Deck plug-in connects to; its key
// presses and releases start graphs.
class StreamDeckPackage : public Package {
public:
    static constexpr char kName[] =
        "Stream Deck WebSocket"; // in projects, menus and the panel registry

    enum class Phase { Stopped, Starting, Running };
    struct State {
        Phase phase = Phase::Stopped;
        int64_t port = 0;
        QString error; // why the last start failed
    };

    explicit StreamDeckPackage(const PackageEnvironment& environment);

    const State& state() const { return state_; }
    // Whether a plug-in is attached to the running server.
    bool connected() const { return plugin_.has_value(); }
    void startServer(int64_t port);
    void stop();
    Signal<>& changed() { return changed_; }

private:
    void received(const ServerMessage& message);
    void setState(State state);

    WebSocketServerBridge bridge_;
    PersistedSetting<std::optional<int64_t>> port_; // the server's, while the user wants it running
    State state_;
    std::optional<int64_t> plugin_; // the client whose keys count; later ones wait their turn
    Subscription server_;
    Signal<> changed_;
};

std::unique_ptr<Package> createStreamDeckPackage(const PackageEnvironment& environment);

} // namespace lattiscope

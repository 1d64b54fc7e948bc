#pragma once

#include "core/engine/Signal.h"
#include "core/engine/Task.h"
#include "core/services/WaitingAnswers.h"
#include "packages/kit/PeerSocket.h"

#include <QObject>
#include <QUrl>
#include <boost/json/object.hpp>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace lattiscope {

// One plugin connection to a VTube Studio instance over its Public API: checks that the
// Plugin API is on, authenticates (asking VTube Studio for a token when it has none or the
// one it has is refused), matches requests to their answers by id, and comes back with the
// peer's backoff after every close or error (VTube Studio restarting refuses for a while)
// until closed for good. It counts as connected once authenticated. The socket must open
// within the handshake bound and answer pings; asking the user for a token has no time limit
// (they must find VTube Studio's pop-up), and one pop-up is up at a time. A plugin the user
// denied is not asked for again: the connection stays failed until they connect anew.
//
// Destroy it with deleteLater(): it may be inside its own socket's signal.
class VtsClient : public QObject {
public:
    struct Options {
        QUrl url;
        // The token kept for this instance (an Error when it cannot be read), and where a new
        // one goes.
        std::function<std::optional<QString>()> token;
        std::function<void(const QString&)> storeToken;
        ScheduleFn schedule = timerSchedule(); // reconnection waits and request time limits
        std::chrono::milliseconds requestTimeout{10000};
        // The handshake and silence bounds (on real time) and the backoff.
        ConnectionBounds bounds = connectionBounds(ConnectedPeer::VtubeStudio);
    };

    explicit VtsClient(Options options);
    ~VtsClient() override;

    // Connects, unless connected or connecting; a wait for the next attempt ends.
    void open();
    // Closes the connection and never comes back.
    void closeForGood() { socket_.stop(); }

    ConnectionStatus& status() { return socket_.status(); }
    const ConnectionState& state() const { return socket_.status().state(); }
    bool isConnected() const { return socket_.isConnected(); }

    // One request and its answer's data. Fails with VTube Studio's error, when the
    // connection is not ready, or after the time-out.
    Task<boost::json::object> request(QString messageType, boost::json::object data = {});

private:
    using Answer = Completion<boost::json::object>;
    // Without a limit, the answer is awaited for as long as the connection lasts.
    Task<boost::json::object> send(QString messageType, boost::json::object data,
                                   std::optional<std::chrono::milliseconds> limit);
    // Checks the Plugin API and authenticates on the socket that just opened.
    Task<void> handshake(std::weak_ptr<bool> alive, uint64_t connection);
    Task<void> authenticate();
    void received(const QString& text);

    Options options_;
    PeerSocket socket_;
    uint64_t connection_ = 0; // counts endings: a handshake of an ended connection stops
    bool denied_ = false;     // the user denied the plugin in VTube Studio
    uint64_t nextId_ = 0;
    WaitingAnswers<boost::json::object> waiting_;
    Subscription opened_, received_, ended_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace lattiscope

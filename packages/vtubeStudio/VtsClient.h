#pragma once

#include "core/Signal.h"
#include "core/Task.h"
#include "core/WaitingAnswers.h"
#include "packages/kit/ConnectionBounds.h"
#include "packages/kit/Reconnect.h"
#include "packages/kit/SocketWatch.h"

#include <QObject>
#include <QTimer>
#include <QUrl>
#include <QWebSocket>
#include <boost/json/object.hpp>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace lattiscope {

// One plugin connection to a VTube Studio instance over its Public API: checks that the
// Plugin API is on, authenticates (asking VTube Studio for a token when it has none or the
// one it has is refused), matches requests to their answers by id, and comes back after every
// close or error (VTube Studio restarting refuses for a while) until closed for good. The
// socket must open within the handshake bound and answer pings; asking the user for a token
// has no time limit (they must find VTube Studio's pop-up), and one pop-up is up at a time.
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
        ScheduleFn schedule = timerSchedule();
        std::chrono::milliseconds reconnectDelay{5000};
        std::chrono::milliseconds requestTimeout{10000};
        // The handshake and silence bounds, on real time.
        ConnectionBounds bounds = connectionBounds(ConnectedPeer::VtubeStudio);
    };
    enum class State { Connecting, Connected, Disconnected };

    explicit VtsClient(Options options);
    ~VtsClient() override;

    void open();
    // Closes the connection and never comes back.
    void closeForGood();
    State state() const { return state_; }
    // Why the last connection ended or never began; empty after a clean close.
    const QString& lastError() const { return lastError_; }
    // Whether the last end was a socket error (a reconnection follows all the same).
    bool failed() const { return failed_; }

    Signal<>& stateChanged() { return stateChanged_; }

    // One request and its answer's data. Fails with VTube Studio's error, when the
    // connection is not ready, or after the time-out.
    Task<boost::json::object> request(QString messageType, boost::json::object data = {});

private:
    using Answer = Completion<boost::json::object>;
    // Without a limit, the answer is awaited for as long as the connection lasts.
    Task<boost::json::object> send(QString messageType, boost::json::object data,
                                   std::optional<std::chrono::milliseconds> limit);
    Task<void> authenticate();
    void received(const QString& text);
    // The socket closed, or never opened.
    void endSoon();
    void ended();
    void setState(State state);

    Options options_;
    QWebSocket socket_;
    std::unique_ptr<SocketWatch> watch_;
    State state_ = State::Connecting;
    QString lastError_;
    bool failed_ = false;
    bool forGood_ = false;
    bool denied_ = false; // the user denied the plugin in VTube Studio
    bool open_ = false;   // between open() and the end it leads to
    QString socketError_;
    uint64_t nextId_ = 0;
    WaitingAnswers<boost::json::object> waiting_;
    Subscription retry_;
    Signal<> stateChanged_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace lattiscope

#pragma once

#include "core/engine/Signal.h"
#include "core/engine/Task.h"
#include "core/services/WaitingAnswers.h"
#include "packages/goxlr/GoXlrMessages.h"
#include "packages/kit/PeerSocket.h"

#include <QString>
#include <boost/json/value.hpp>
#include <chrono>
#include <memory>
#include <optional>

namespace lattiscope {

// The connection to the GoXLR Utility daemon's WebSocket: asks for the status on opening to
// learn the serial of the mixer in use (and follows mixers plugged in or out through the
// patches), turns the daemon's patches into events, and sends mixer commands. A connection
// that fails or drops is opened again with backoff for as long as an address is set;
// meanwhile it counts as disconnected.
class GoXlrClient {
public:
    explicit GoXlrClient(ConnectionBounds bounds = connectionBounds(ConnectedPeer::GoXlr),
                         ScheduleFn schedule = timerSchedule());
    ~GoXlrClient();
    GoXlrClient(const GoXlrClient&) = delete;
    GoXlrClient& operator=(const GoXlrClient&) = delete;

    // Closes any earlier connection, then connects to the address (none: stays closed).
    void setAddress(const std::optional<QString>& url);
    const std::optional<QString>& address() const { return socket_.address(); }

    ConnectionStatus& status() { return socket_.status(); }
    bool isConnected() const { return socket_.isConnected(); }
    // The serial of the mixer in use; unknown until a status or patch names one.
    const std::optional<QString>& mixerId() const { return mixerId_; }

    // Sends {"id":n,"data":{"Command":[serial, {name: arguments}]}} and waits for the daemon's
    // answer. Fails with "GoXLR is not connected", without a mixer, with the daemon's error,
    // when the connection drops, or when no answer comes in time.
    Task<void> command(const QString& name, boost::json::value arguments);

    // Every event a patch raised, in order.
    Signal<const GoXlrEvent&>& events() { return events_; }

    // How long a command waits for its answer.
    static constexpr std::chrono::milliseconds kAnswerTimeLimit{5000};

private:
    using Answer = Completion<bool>;
    void receive(const QString& text);
    void answered(const DaemonMessage& message);
    void send(uint64_t id, const boost::json::value& data);

    PeerSocket socket_;
    std::optional<QString> mixerId_;
    uint64_t nextId_ = 1; // 0 asks for the status
    WaitingAnswers<bool> waiting_;
    Signal<const GoXlrEvent&> events_;
    Subscription opened_, received_, ended_;
};

} // namespace lattiscope

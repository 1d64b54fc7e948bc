#pragma once

#include "core/Signal.h"
#include "packages/goxlr/GoXlrMessages.h"
#include "packages/kit/ReconnectingSocket.h"

#include <QString>
#include <boost/json/value.hpp>
#include <memory>
#include <optional>

namespace lattiscope {

// The connection to the GoXLR Utility daemon's WebSocket: asks for the status on opening to
// learn the serial of the mixer in use, turns the daemon's patches into events, and sends
// mixer commands. A connection that fails or drops is opened again with backoff for as long
// as an address is set; meanwhile it counts as disconnected.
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
    // The serial of the mixer in use; unknown until the daemon's first status.
    const std::optional<QString>& mixerId() const { return mixerId_; }

    // Sends {"id":0,"data":{"Command":[serial, {name: arguments}]}} without waiting for an
    // answer; the serial is null while unknown. Fails with "GoXLR is not connected".
    void sendCommand(const QString& name, boost::json::value arguments);

    // Every event a patch raised, in order.
    Signal<const GoXlrEvent&>& events() { return events_; }

private:
    void receive(const QString& text);
    void send(const boost::json::value& data);

    ReconnectingSocket socket_;
    std::optional<QString> mixerId_;
    Signal<const GoXlrEvent&> events_;
    Subscription opened_, received_;
};

} // namespace lattiscope

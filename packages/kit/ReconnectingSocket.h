#pragma once

#include "core/Signal.h"
#include "packages/kit/ConnectionState.h"
#include "packages/kit/Reconnect.h"

#include <QLoggingCategory>
#include <QString>
#include <memory>
#include <optional>

class QWebSocket;

namespace lattiscope {

// A WebSocket to a local program at an address the user typed (a mixer daemon, a speech
// app): opened when the address is set, and opened again with backoff whenever it fails or
// drops, for as long as an address is set; meanwhile it counts as disconnected.
class ReconnectingSocket {
public:
    // `peer` names the program in the log and the status ("GoXLR", "Speaker.bot").
    ReconnectingSocket(QString peer, const QLoggingCategory& log, BackoffPolicy backoff = {},
                       ScheduleFn schedule = timerSchedule());
    ~ReconnectingSocket();
    ReconnectingSocket(const ReconnectingSocket&) = delete;
    ReconnectingSocket& operator=(const ReconnectingSocket&) = delete;

    // Closes any earlier connection, then connects to the address (none: stays closed). A
    // text that is no ws:// or wss:// address is said to be one and not tried.
    void setAddress(const std::optional<QString>& url);
    const std::optional<QString>& address() const { return address_; }

    ConnectionStatus& status() { return status_; }
    bool isConnected() const { return status_.state().phase == ConnectionState::Phase::Connected; }
    // Sends one text message; the connection must be open.
    void send(const QString& text);

    Signal<>& opened() { return opened_; }
    Signal<const QString&>& received() { return received_; }

private:
    void open();
    void closed(const QWebSocket* socket);

    QString peer_;
    const QLoggingCategory& log_;
    std::optional<QString> address_;
    std::shared_ptr<QWebSocket> socket_;
    ConnectionStatus status_;
    Reconnector reconnect_;
    Signal<> opened_;
    Signal<const QString&> received_;
};

// A QWebSocket that is deleted later, with its signals cut first: a socket may be let go
// from inside its own signal.
std::shared_ptr<QWebSocket> newWebSocket();

} // namespace lattiscope

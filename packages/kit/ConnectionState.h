#pragma once

#include "core/Signal.h"

#include <QDateTime>
#include <QString>
#include <memory>
#include <optional>

namespace lattiscope {

// What a package's panel shows about one connection, and what graphs could read later.
// Failed: ended for a reason only the user can mend (a refused token, a kick), not retried.
// Stopped: the user disconnected; nothing is tried until they connect again.
struct ConnectionState {
    enum class Phase { Disconnected, Connecting, Connected, Reconnecting, Failed, Stopped };
    Phase phase = Phase::Disconnected;
    QString lastError;       // empty when the last attempt did not fail
    QDateTime lastMessageAt; // invalid until a message came
    int attempt = 0;         // reconnection attempts since the last success

    bool operator==(const ConnectionState&) const = default;
};

// "Connected", "Reconnecting (attempt 3): connection refused" …, for panels.
QString describe(const ConnectionState& state);

// A change of an identified connection, as graphs hear of it.
struct ConnectionChange {
    QString peer, address;
    ConnectionState state;
    int64_t downForMs = 0; // on coming back: how long it was away
};
// The changes of phase of every identified connection in the program, for its own events.
Signal<const ConnectionChange&>& connectionChanges();

// A connection's state with a change notification; the connection writes, panels listen.
class ConnectionStatus {
public:
    ConnectionStatus() = default;
    ConnectionStatus(const ConnectionStatus&) = delete;
    ConnectionStatus& operator=(const ConnectionStatus&) = delete;
    const ConnectionState& state() const { return *state_; }
    // The state as it changes, for a view that may outlive this status: the time of the last
    // message moves without a change notification.
    std::shared_ptr<const ConnectionState> live() const { return state_; }
    Signal<const ConnectionState&>& changed() { return changed_; }

    // Names the peer and where it is, for the log: a change to Reconnecting or Failed is
    // logged once with them (a service's only window is its log). The address is logged
    // without its query or user part, where tokens travel.
    void identify(QString peer, const QString& address);
    const QString& peer() const { return peer_; }
    const QString& address() const { return address_; }

    void connecting();
    void connected();
    void messageReceived(QDateTime at = QDateTime::currentDateTimeUtc());
    void reconnecting(int attempt, const QString& error);
    void disconnected(const QString& error = {});
    void failed(const QString& reason);
    void stopped();

private:
    void enter(ConnectionState::Phase phase, QString error, int attempt);

    std::shared_ptr<ConnectionState> state_ = std::make_shared<ConnectionState>();
    QString peer_, address_;
    std::optional<QDateTime> downSince_; // since it left Connected
    Signal<const ConnectionState&> changed_;
};

} // namespace lattiscope

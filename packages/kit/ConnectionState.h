#pragma once

#include "core/engine/Signal.h"

#include <QDateTime>
#include <QString>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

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

// A time a connection was away: from leaving Connected until it was back (none while still
// away). Events the peer sent in that time were not received.
struct AwayWindow {
    QDateTime from;
    std::optional<QDateTime> until;
};

// A connection's state with a change notification; the connection writes, panels listen.
class ConnectionStatus {
public:
    // Away windows kept per connection: those of the last hours, the newest few.
    static constexpr int kAwayWindowHours = 6;
    static constexpr size_t kMostAwayWindows = 50;

    ConnectionStatus() = default;
    ~ConnectionStatus();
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
    // Every identified connection of the program, in the order they were identified.
    static const std::vector<const ConnectionStatus*>& identified();
    // Oldest first; windows older than the kept hours go as new ones come.
    const std::deque<AwayWindow>& awayWindows() const { return away_; }

    // How the connection's owner checks it at once instead of at its silence bound or its
    // next retry: after the computer slept, a socket may have died unseen and a backoff wait
    // has not counted the sleep. Set once by the owner, which the status never outlives.
    void setCheckNow(std::function<void()> check) { checkNow_ = std::move(check); }
    void checkNow() const {
        if (checkNow_) checkNow_();
    }
    // Checks every identified connection of the program.
    static void checkAllNow();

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
    std::deque<AwayWindow> away_;
    std::function<void()> checkNow_;
    Signal<const ConnectionState&> changed_;
};

} // namespace lattiscope

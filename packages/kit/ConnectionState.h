#pragma once

#include "core/Signal.h"

#include <QDateTime>
#include <QString>

namespace lattiscope {

// What a package's panel shows about one connection, and what graphs could read later.
struct ConnectionState {
    enum class Phase { Disconnected, Connecting, Connected, Reconnecting };
    Phase phase = Phase::Disconnected;
    QString lastError;       // empty when the last attempt did not fail
    QDateTime lastMessageAt; // invalid until a message came
    int attempt = 0;         // reconnection attempts since the last success

    bool operator==(const ConnectionState&) const = default;
};

// "Connected", "Reconnecting (attempt 3): connection refused" …, for panels.
QString describe(const ConnectionState& state);

// A connection's state with a change notification; the connection writes, panels listen.
class ConnectionStatus {
public:
    const ConnectionState& state() const { return state_; }
    Signal<const ConnectionState&>& changed() { return changed_; }

    void connecting();
    void connected();
    void messageReceived(QDateTime at = QDateTime::currentDateTimeUtc());
    void reconnecting(int attempt, const QString& error);
    void disconnected(const QString& error = {});

private:
    void update(ConnectionState next);

    ConnectionState state_;
    Signal<const ConnectionState&> changed_;
};

} // namespace lattiscope

#include "packages/kit/ConnectionState.h"

namespace lattiscope {

QString describe(const ConnectionState& state) {
    using Phase = ConnectionState::Phase;
    QString text;
    switch (state.phase) {
    case Phase::Disconnected:
        text = "Disconnected";
        break;
    case Phase::Connecting:
        text = "Connecting";
        break;
    case Phase::Connected:
        text = "Connected";
        break;
    case Phase::Reconnecting:
        text = QString("Reconnecting (attempt %1)").arg(state.attempt);
        break;
    case Phase::Failed:
        text = "Failed";
        break;
    case Phase::Stopped:
        text = "Stopped";
        break;
    }
    if (!state.lastError.isEmpty() && state.phase != Phase::Connected)
        text += ": " + state.lastError;
    return text;
}

void ConnectionStatus::connecting() {
    ConnectionState next = *state_;
    next.phase = ConnectionState::Phase::Connecting;
    update(next);
}

void ConnectionStatus::connected() {
    ConnectionState next = *state_;
    next.phase = ConnectionState::Phase::Connected;
    next.lastError.clear();
    next.attempt = 0;
    update(next);
}

void ConnectionStatus::messageReceived(QDateTime at) {
    // Not announced: panels read the time when they draw, and messages can be many.
    state_->lastMessageAt = std::move(at);
}

void ConnectionStatus::reconnecting(int attempt, const QString& error) {
    ConnectionState next = *state_;
    next.phase = ConnectionState::Phase::Reconnecting;
    next.attempt = attempt;
    next.lastError = error;
    update(next);
}

void ConnectionStatus::disconnected(const QString& error) {
    ConnectionState next = *state_;
    next.phase = ConnectionState::Phase::Disconnected;
    next.lastError = error;
    next.attempt = 0;
    update(next);
}

void ConnectionStatus::failed(const QString& reason) {
    ConnectionState next = *state_;
    next.phase = ConnectionState::Phase::Failed;
    next.lastError = reason;
    next.attempt = 0;
    update(next);
}

void ConnectionStatus::stopped() {
    ConnectionState next = *state_;
    next.phase = ConnectionState::Phase::Stopped;
    next.lastError.clear();
    next.attempt = 0;
    update(next);
}

void ConnectionStatus::update(ConnectionState next) {
    if (next == *state_) return;
    *state_ = std::move(next);
    changed_.emit(*state_);
}

} // namespace lattiscope

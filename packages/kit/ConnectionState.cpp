/*
 * Keeps one connection's state and a program-wide list of identified statuses; `identify` adds to
 * the list and the destructor removes from it. Every transition method goes through `enter`.
 * `enter` drops repeats, logs new failures, records away windows, then notifies the status's own
 * listeners and, for identified peers whose phase changed, the program-wide change signal.
 */
#include "packages/kit/ConnectionState.h"

#include "packages/kit/KitLog.h"

#include <QUrl>
#include <algorithm>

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
    // A connected state never shows a reason, even if one was recorded; for example, attempt 3
    // with "refused" reads "Reconnecting (attempt 3): refused".
    if (!state.lastError.isEmpty() && state.phase != Phase::Connected)
        text += ": " + state.lastError;
    return text;
}

Signal<const ConnectionChange&>& connectionChanges() {
    static Signal<const ConnectionChange&> changes;
    return changes;
}

namespace {
std::vector<const ConnectionStatus*>& identifiedStatuses() {
    static std::vector<const ConnectionStatus*> all;
    return all;
}
} // namespace

const std::vector<const ConnectionStatus*>& ConnectionStatus::identified() {
    return identifiedStatuses();
}

void ConnectionStatus::checkAllNow() {
    // A check may end connections or make new ones: each is checked while it is still there.
    const std::vector<const ConnectionStatus*> all = identifiedStatuses();
    for (const ConnectionStatus* status : all)
        if (std::ranges::find(identifiedStatuses(), status) != identifiedStatuses().end())
            status->checkNow();
}

ConnectionStatus::~ConnectionStatus() {
    // Does nothing for a status that was never identified.
    std::erase(identifiedStatuses(), this);
}

void ConnectionStatus::identify(QString peer, const QString& address) {
    // Only the first naming with a non-empty peer registers the status, so renaming an identified
    // one does not add it twice.
    if (peer_.isEmpty() && !peer.isEmpty()) identifiedStatuses().push_back(this);
    peer_ = std::move(peer);
    address_ = QUrl(address)
                   .adjusted(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment)
                   .toString();
}

void ConnectionStatus::connecting() {
    // The reason and the attempt stay shown until the attempt ends.
    enter(ConnectionState::Phase::Connecting, state_->lastError, state_->attempt);
}

void ConnectionStatus::connected() {
    // Success clears both the reason and the attempt count.
    enter(ConnectionState::Phase::Connected, {}, 0);
}

void ConnectionStatus::messageReceived(QDateTime at) {
    // Not announced: panels read the time when they draw, and messages can be many.
    state_->lastMessageAt = std::move(at);
}

void ConnectionStatus::reconnecting(int attempt, const QString& error) {
    enter(ConnectionState::Phase::Reconnecting, error, attempt);
}

void ConnectionStatus::disconnected(const QString& error) {
    enter(ConnectionState::Phase::Disconnected, error, 0);
}

void ConnectionStatus::failed(const QString& reason) {
    enter(ConnectionState::Phase::Failed, reason, 0);
}

void ConnectionStatus::stopped() {
    enter(ConnectionState::Phase::Stopped, {}, 0);
}

void ConnectionStatus::enter(ConnectionState::Phase phase, QString error, int attempt) {
    // Starts from the current state, so the time of the last message carries over.
    ConnectionState next = *state_;
    next.phase = phase;
    next.lastError = std::move(error);
    next.attempt = attempt;
    // A repeat, such as two calls to disconnected("x"), changes nothing: there is no log, no away
    // window and no signal.
    if (next == *state_) return;
    using Phase = ConnectionState::Phase;
    const bool phaseChanged = state_->phase != phase;
    // Only entering the phase logs, so attempts 2, 3 and 4 while Reconnecting produce one warning.
    if (phaseChanged && (phase == Phase::Failed || phase == Phase::Reconnecting) &&
        !peer_.isEmpty())
        qCWarning(lcConnections).noquote()
            << peer_ << "at" << (address_.isEmpty() ? QString("(no address)") : address_) << "-"
            << describe(next);
    int64_t downForMs = 0;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    if (phaseChanged && state_->phase == Phase::Connected) {
        downSince_ = now;
        // Before a new window opens, the oldest is dropped while 50 are already kept or the oldest
        // closed one ended over 6 hours ago. An oldest window still open stops the pruning by age.
        while (!away_.empty() && (away_.size() >= kMostAwayWindows ||
                                  (away_.front().until &&
                                   *away_.front().until < now.addSecs(-kAwayWindowHours * 3600))))
            away_.pop_front();
        away_.push_back({now, std::nullopt});
    } else if (phaseChanged && phase == Phase::Connected && downSince_) {
        downForMs = std::exchange(downSince_, std::nullopt)->msecsTo(now);
        if (!away_.empty()) away_.back().until = now;
    }
    *state_ = std::move(next);
    // Own listeners hear every change, including a new attempt number or reason; graphs hear only
    // phase changes of identified peers.
    changed_.emit(*state_);
    if (phaseChanged && !peer_.isEmpty())
        connectionChanges().emit({peer_, address_, *state_, downForMs});
}

} // namespace lattiscope

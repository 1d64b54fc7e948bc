/*
 * Turns failed runs and connection changes into notices, timed by the injected schedule function.
 * A connection's key moves from up_ to away_ when it drops after being up; its timer later calls
 * tellAway, which tells it once unless it has come back, was closed on purpose, or stillAway_ says
 * no. Every notice goes through raise, which either shows it and opens a window for its kind or,
 * inside a window, keeps only the latest and counts it for windowEnded to fold.
 */
#include "apps/desktop/NotificationPlan.h"

#include "packages/kit/HealthLog.h"

namespace lattiscope {

namespace {

QString keyOf(const ConnectionChange& change) {
    // A newline between peer and address keeps pairs such as ("ab","c") and ("a","bc") apart.
    return change.peer + '\n' + change.address;
}

bool up(const ConnectionState& state) {
    return state.phase == ConnectionState::Phase::Connected;
}

// The user or the program closed it on purpose: nothing to tell.
bool closedOnPurpose(const ConnectionState& state) {
    using Phase = ConnectionState::Phase;
    // A disconnect with no error counts as deliberate; one that has an error does not.
    return state.phase == Phase::Stopped ||
           (state.phase == Phase::Disconnected && state.lastError.isEmpty());
}

} // namespace

NotificationPlan::NotificationPlan(ShowFn show, ScheduleFn schedule, NotificationTiming timing,
                                   StillAwayFn stillAway)
    : show_(std::move(show)), schedule_(std::move(schedule)), stillAway_(std::move(stillAway)),
      timing_(timing) {}

void NotificationPlan::runFailed(const RunFailure& failure) {
    QString where = failure.event;
    // Event "tick", node "Add" and error "x" give the body "tick → Add: x"; with neither event nor
    // node, the body is the error alone.
    if (!failure.node.isEmpty()) where += " → " + failure.node;
    raise({Notice::Kind::FailedRuns, QString("Run failed in \"%1\"").arg(failure.graphName),
           where.isEmpty() ? failure.error : where + ": " + failure.error, failure.run});
}

void NotificationPlan::connectionChanged(const ConnectionChange& change) {
    const QString key = keyOf(change);
    if (up(change.state)) {
        up_.insert(key);
        away_.erase(key); // back in time, or told already: nothing more
        return;
    }
    if (closedOnPurpose(change.state)) {
        up_.erase(key);
        away_.erase(key);
        return;
    }
    if (auto it = away_.find(key); it != away_.end()) {
        it->second.latest = change; // still away: its latest state is what is told
        return;
    }
    // Only a connection that was up is missed; one never up shows in its panel.
    if (!up_.erase(key)) return;
    Away& away = away_[key];
    away.latest = change;
    away.timer = schedule_(timing_.awayBeforeTold, [this, key] { tellAway(key); });
}

void NotificationPlan::tellAway(const QString& key) {
    auto it = away_.find(key);
    // told stays set until a Connected state or a deliberate close erases the entry, so later
    // changes while away only update latest.
    if (it == away_.end() || it->second.told) return;
    const ConnectionChange change = it->second.latest;
    if (stillAway_ && !stillAway_(change)) {
        away_.erase(it);
        up_.erase(key);
        return;
    }
    it->second.told = true;
    // The time shown is the configured delay (20000 ms by default), not a measured one.
    QString body = QString("Away for %1").arg(elapsedText(timing_.awayBeforeTold.count()));
    if (!change.address.isEmpty()) body += " at " + change.address;
    body += ": " + describe(change.state) + ". Events in this time are not received.";
    raise({Notice::Kind::Connections, change.peer + " connection down", body, std::nullopt});
}

void NotificationPlan::raise(Notice notice) {
    Group& group = groups_[size_t(notice.kind)];
    if (group.window) {
        group.waiting = std::move(notice);
        ++group.waitingCount;
        return;
    }
    show(std::move(notice));
}

void NotificationPlan::show(Notice notice) {
    const Notice::Kind kind = notice.kind;
    // The window opens before show_ runs, so a notice raised from inside show_ waits for the
    // window to end.
    groups_[size_t(kind)].window = schedule_(timing_.window, [this, kind] { windowEnded(kind); });
    show_(notice);
}

void NotificationPlan::windowEnded(Notice::Kind kind) {
    Group& group = groups_[size_t(kind)];
    if (!group.waiting) {
        group.window = Subscription{};
        return;
    }
    Notice folded = *std::exchange(group.waiting, std::nullopt);
    // waitingCount includes the notice shown: 13 waiting give more = 12 and the text " and 12
    // more".
    folded.more = std::exchange(group.waitingCount, 0) - 1;
    if (folded.more > 0) folded.summary += QString(" and %1 more").arg(folded.more);
    show(std::move(folded)); // a new window: a steady stream is told every window at most
}

} // namespace lattiscope

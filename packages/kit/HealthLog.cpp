/*
 * Keeps a bounded list of failed runs and builds a health level, a text summary and a JSON report
 * from it, together with the state of every identified connection. The constructor subscribes to
 * ended runs and to connection changes. Each failed run becomes a RunFailure appended to a deque,
 * and both kinds of event emit changed. The reports read the failures and
 * ConnectionStatus::identified() each time they are called, so a failure older than
 * kFailureMinutes leaves them without any event being emitted.
 */
#include "packages/kit/HealthLog.h"

#include "core/runs/RunHistory.h"
#include "packages/kit/ConnectionState.h"

#include <QJsonArray>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcHealth, "lattiscope.health")

namespace lattiscope {

namespace {

// Failed and Reconnecting count as down now, which makes the level Trouble.
bool down(const ConnectionState& state) {
    using Phase = ConnectionState::Phase;
    return state.phase == Phase::Failed || state.phase == Phase::Reconnecting;
}

// Connecting, or Disconnected after an error, counts as not up yet, which is a Warning rather than
// Trouble. A Disconnected with an empty lastError counts as neither.
bool notUpYet(const ConnectionState& state) {
    using Phase = ConnectionState::Phase;
    return state.phase == Phase::Connecting ||
           (state.phase == Phase::Disconnected && !state.lastError.isEmpty());
}

QString clockText(const QDateTime& at) {
    return at.toLocalTime().toString("HH:mm:ss");
}

// An invalid time becomes JSON null rather than an empty string.
QJsonValue timeJson(const QDateTime& at) {
    return at.isValid() ? QJsonValue(at.toUTC().toString(Qt::ISODateWithMs)) : QJsonValue();
}

} // namespace

RunFailure failureOf(const RunEnds& runs, const RunRecord& run) {
    // The run's start, not its end, becomes the failure's time, as a UTC QDateTime to the
    // millisecond.
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(run.start.time_since_epoch()).count();
    return {run.id,
            run.graph,
            run.graphName,
            run.eventTitle,
            runs.failedNodeName ? runs.failedNodeName(run) : QString(),
            run.error,
            QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC)};
}

HealthLog::HealthLog(RunEnds runs) : runs_(std::move(runs)) {
    ended_ = runs_.connect([this](const RunRecord& run) {
        // Only failed runs are kept; other ended runs are ignored and do not emit changed.
        if (run.status != RunStatus::Failed) return;
        // Once kMostFailures are kept, the oldest is dropped before the new one goes in, so the
        // deque never grows past it. dropped_ counts every drop, but the warning is logged only
        // for the first.
        if (failures_.size() >= kMostFailures) {
            failures_.pop_front();
            if (dropped_++ == 0)
                qCWarning(lcHealth) << "More than" << kMostFailures
                                    << "runs failed lately; the oldest are no longer listed";
        }
        failures_.push_back(failureOf(runs_, run));
        changed_.emit();
    });
    // A connection change only re-emits changed; the reports read connection state afresh.
    connections_ =
        connectionChanges().connect([this](const ConnectionChange&) { changed_.emit(); });
}

std::vector<RunFailure> HealthLog::recentFailures() const {
    // Failures are kept in arrival order, so the result is oldest first. With 60 minutes at 15:00
    // UTC, a failure at 13:59 is left out here even though it is still in the deque.
    const QDateTime since = QDateTime::currentDateTimeUtc().addSecs(-kFailureMinutes * 60);
    std::vector<RunFailure> recent;
    for (const RunFailure& failure : failures_)
        if (failure.at >= since) recent.push_back(failure);
    return recent;
}

HealthLog::Level HealthLog::level() const {
    const QDateTime hourAgo = QDateTime::currentDateTimeUtc().addSecs(-kFailureMinutes * 60);
    // A recent failure alone gives Warning; the loop below can only raise the level.
    bool warning = !recentFailures().empty();
    for (const ConnectionStatus* connection : ConnectionStatus::identified()) {
        // The first connection that is down returns Trouble at once, and the rest are not checked.
        if (down(connection->state())) return Level::Trouble;
        if (notUpYet(connection->state())) warning = true;
        for (const AwayWindow& window : connection->awayWindows())
            if (!window.until || *window.until >= hourAgo) warning = true;
    }
    return warning ? Level::Warning : Level::Good;
}

const char* levelName(HealthLog::Level level) {
    switch (level) {
    case HealthLog::Level::Good:
        return "good";
    case HealthLog::Level::Warning:
        return "warning";
    case HealthLog::Level::Trouble:
        return "trouble";
    }
    return "";
}

QString elapsedText(int64_t ms) {
    // Negative durations count as zero, and parts below a second are cut off. For example, 185000
    // ms gives "3 min 5 s", 7440000 ms gives "2 h 4 min" with the seconds dropped, 500 ms gives
    // "under 1 s", and 0 ms gives "0 s".
    const int64_t s = std::max<int64_t>(0, ms) / 1000;
    if (s == 0 && ms > 0) return "under 1 s";
    if (s < 60) return QString("%1 s").arg(s);
    if (s < 3600) return QString("%1 min %2 s").arg(s / 60).arg(s % 60);
    return QString("%1 h %2 min").arg(s / 3600).arg(s % 3600 / 60);
}

QString awayText(const ConnectionStatus& connection, const AwayWindow& window,
                 const QDateTime& now) {
    // An open window is measured up to now, a closed one up to its end.
    if (!window.until)
        return QString("%1 away since %2 (%3 so far): events in this time are not received")
            .arg(connection.peer(), clockText(window.from), elapsedText(window.from.msecsTo(now)));
    return QString("%1 away %2–%3 (%4): events in that time were not received")
        .arg(connection.peer(), clockText(window.from), clockText(*window.until),
             elapsedText(window.from.msecsTo(*window.until)));
}

QString healthSummary(const HealthLog& log) {
    QStringList lines, away;
    const QDateTime hourAgo =
        QDateTime::currentDateTimeUtc().addSecs(-HealthLog::kFailureMinutes * 60);
    for (const ConnectionStatus* connection : ConnectionStatus::identified()) {
        // A connection that is down or not yet up gets its own line. Otherwise only its latest
        // away window is compared with the hour.
        if (down(connection->state()) || notUpYet(connection->state()))
            lines << connection->peer() + ": " + describe(connection->state());
        else if (!connection->awayWindows().empty() &&
                 connection->awayWindows().back().until >= hourAgo)
            away << connection->peer();
    }
    if (!away.isEmpty()) lines << "Away in the last hour: " + away.join(", ");
    // The count is of the last hour only, e.g. "1 run failed in the last hour" or "3 runs failed
    // in the last hour".
    if (const size_t failed = log.recentFailures().size())
        lines
            << QString("%1 run%2 failed in the last hour").arg(failed).arg(failed == 1 ? "" : "s");
    // With nothing to list, the summary is a single all-well line.
    return lines.isEmpty() ? QString("All connections up; no run failed in the last hour")
                           : lines.join("\n");
}

QJsonObject healthJson(const HealthLog& log) {
    QJsonArray connections;
    for (const ConnectionStatus* connection : ConnectionStatus::identified()) {
        QJsonArray away;
        for (const AwayWindow& window : connection->awayWindows())
            away.append(
                QJsonObject{{"from", timeJson(window.from)},
                            {"until", window.until ? timeJson(*window.until) : QJsonValue()},
                            {"text", awayText(*connection, window)}});
        const ConnectionState& state = connection->state();
        connections.append(QJsonObject{{"service", connection->peer()},
                                       {"address", connection->address()},
                                       {"state", describe(state)},
                                       {"up", state.phase == ConnectionState::Phase::Connected},
                                       {"lastMessageAt", timeJson(state.lastMessageAt)},
                                       {"away", away}});
    }
    QJsonArray failures;
    for (const RunFailure& failure : log.recentFailures())
        failures.append(QJsonObject{{"run", QString::number(failure.run)},
                                    {"graph", failure.graphName},
                                    {"event", failure.event},
                                    {"node", failure.node},
                                    {"error", failure.error},
                                    {"at", timeJson(failure.at)}});
    return {{"level", levelName(log.level())},
            {"summary", healthSummary(log)},
            {"connections", connections},
            {"failedRuns", failures},
            {"failedRunsNotListed", qint64(log.failuresDropped())}};
}

} // namespace lattiscope

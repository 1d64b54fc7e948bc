#pragma once

#include "core/engine/Signal.h"
#include "core/engine/Subscription.h"
#include "packages/kit/RunEnds.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <deque>
#include <vector>

namespace lattiscope {

class ConnectionStatus;
struct AwayWindow;
struct RunRecord;

// A run that failed, in the words a streamer reads.
struct RunFailure {
    uint64_t run = 0;
    int64_t graph = 0;
    QString graphName, event, node, error;
    QDateTime at;
};
RunFailure failureOf(const RunEnds& runs, const RunRecord& run);

// What went wrong lately, for the Health section and the health address: every connection of
// every package with its state and the times it was away, and the runs that failed in the
// last hour. Kept from when it is made; the runs it keeps are bounded and it counts the rest.
class HealthLog {
public:
    static constexpr size_t kMostFailures = 200;
    static constexpr int kFailureMinutes = 60;

    explicit HealthLog(RunEnds runs);
    HealthLog(const HealthLog&) = delete;
    HealthLog& operator=(const HealthLog&) = delete;

    // Good: all is well. Warning: something went wrong in the last hour (a run failed, a
    // connection was away) or is not up yet. Trouble: a connection is down now.
    enum class Level { Good, Warning, Trouble };
    Level level() const;
    // Oldest first.
    std::vector<RunFailure> recentFailures() const;
    size_t failuresDropped() const { return dropped_; }
    // A connection changed its state or a run failed.
    Signal<>& changed() { return changed_; }

private:
    RunEnds runs_;
    std::deque<RunFailure> failures_;
    size_t dropped_ = 0;
    Signal<> changed_;
    Subscription ended_, connections_;
};

const char* levelName(HealthLog::Level level);
// "Twitch EventSub away 14:02:10–14:03:05 (55 s): events in that time were not received".
QString awayText(const ConnectionStatus& connection, const AwayWindow& window,
                 const QDateTime& now = QDateTime::currentDateTimeUtc());
// "under 1 s", "55 s", "3 min 5 s", "2 h 4 min".
QString elapsedText(int64_t ms);
// One line on what is wrong, or that all is well: "Twitch EventSub: Reconnecting (attempt 2)…".
QString healthSummary(const HealthLog& log);
// The log as JSON, for whoever watches the stream PC from elsewhere.
QJsonObject healthJson(const HealthLog& log);

} // namespace lattiscope

#pragma once

#include "core/engine/Subscription.h"
#include "packages/kit/ConnectionState.h"
#include "packages/kit/Reconnect.h"

#include <QString>
#include <array>
#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <set>

namespace lattiscope {

struct RunFailure;

// A desktop notification for the streamer: what it says and what a click on it opens.
struct Notice {
    enum class Kind { FailedRuns, Connections };
    Kind kind = Kind::FailedRuns;
    QString summary, body;
    std::optional<uint64_t> run; // a failed run, opened in the Runs section
    int more = 0;                // the others of its kind folded into it

    bool operator==(const Notice&) const = default;
};

// How long a kind of notice waits after one was told, and a connection before it is missed.
struct NotificationTiming {
    std::chrono::milliseconds window{30000};
    std::chrono::milliseconds awayBeforeTold{20000};
};

// Decides what the streamer is told and when, on a clock tests move by hand: a failed run at
// once, a connection once it has been away for a while after being up (one back sooner, or
// stopped by the user, is not told). Each kind is told at most once per window: what comes
// within it is folded into one notification when it ends ("… and 12 more"), so a burst of
// failures never floods the screen while on air.
class NotificationPlan {
public:
    using ShowFn = std::function<void(const Notice&)>;
    // Whether the connection is still there and away when its time comes; a connection
    // removed meanwhile says nothing more. None: the changes alone tell.
    using StillAwayFn = std::function<bool(const ConnectionChange&)>;
    explicit NotificationPlan(ShowFn show, ScheduleFn schedule = timerSchedule(),
                              NotificationTiming timing = {}, StillAwayFn stillAway = {});
    NotificationPlan(const NotificationPlan&) = delete;
    NotificationPlan& operator=(const NotificationPlan&) = delete;

    void runFailed(const RunFailure& failure);
    void connectionChanged(const ConnectionChange& change);

private:
    struct Group {
        Subscription window;           // while it runs, notices wait for its end
        std::optional<Notice> waiting; // the latest of those that came meanwhile
        int waitingCount = 0;
    };
    struct Away {
        ConnectionChange latest;
        Subscription timer;
        bool told = false;
    };

    void raise(Notice notice);
    void show(Notice notice);
    void windowEnded(Notice::Kind kind);
    void tellAway(const QString& key);

    ShowFn show_;
    ScheduleFn schedule_;
    StillAwayFn stillAway_;
    NotificationTiming timing_;
    std::array<Group, 2> groups_;
    std::set<QString> up_;         // connections seen Connected, by peer and address
    std::map<QString, Away> away_; // connections away after being up
};

} // namespace lattiscope

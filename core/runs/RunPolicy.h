#pragma once

#include <QString>
#include <cstdint>
#include <optional>

namespace lattiscope {

// What an event does while a run of its node (or of its lane) is still going.
enum class RunMode {
    Parallel, // every event starts a run at once
    Queue,    // runs start one at a time, in arrival order
    Drop,     // an event that comes while a run is going is counted and not run
    Restart,  // it cancels the run going (at its next wait) and starts its own
};

// Events a Queue lane holds unless its policy says otherwise, and the most it may say.
inline constexpr int64_t kDefaultMaxWaiting = 100;
inline constexpr int64_t kMostMaxWaiting = 100000;

// How an event node's runs start. Queue, Drop and Restart share the named lane with every
// node naming it, across graphs; unnamed, the node has a lane of its own.
struct RunPolicy {
    RunMode mode = RunMode::Parallel;
    QString lane;
    int64_t cooldownMs = 0; // after a run starts, events within this time are dropped
    int64_t debounceMs = 0; // a run starts only after this long without another event
    // Events a Queue lane holds at most; past it the oldest waiting one is dropped.
    int64_t maxWaiting = kDefaultMaxWaiting;
    // The id of one of the event node's outputs: with it, the policy holds for each of its
    // values apart (each viewer their own cooldown and lane).
    QString key;

    bool isDefault() const { return *this == RunPolicy{}; }
    bool operator==(const RunPolicy&) const = default;
};

// The longest cooldown or debounce a policy may have: a day.
inline constexpr int64_t kMaxPolicyMs = 24LL * 60 * 60 * 1000;

QString runModeName(RunMode mode);  // as stored: "parallel", "queue", "drop", "restart"
QString runModeLabel(RunMode mode); // as shown: "Parallel", "Queue", ...
std::optional<RunMode> runModeNamed(const QString& name);
// The policy in a few words ("Queue: Alerts · cooldown 3 s per userId"); empty for the
// default.
QString runPolicySummary(const RunPolicy& policy);

} // namespace lattiscope

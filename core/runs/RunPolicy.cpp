/*
 * Turns run modes into the names they are stored under and the labels they are shown with, using
 * one table indexed by the enum's value. It also reads a stored name back into a mode and words a
 * whole policy for display.
 */
#include "core/runs/RunPolicy.h"

#include <QStringList>
#include <array>

namespace lattiscope {

namespace {
struct ModeNames {
    RunMode mode;
    const char* stored;
    const char* label;
};
// Rows follow RunMode's declaration order, because the name and label functions index this table
// by the enum's value; a mode must sit at its own enum position.
const std::array<ModeNames, 4> kModes{{{RunMode::Parallel, "parallel", "Parallel"},
                                       {RunMode::Queue, "queue", "Queue"},
                                       {RunMode::Drop, "drop", "Drop"},
                                       {RunMode::Restart, "restart", "Restart"}}};
} // namespace

QString runModeName(RunMode mode) {
    return kModes[size_t(mode)].stored;
}

QString runModeLabel(RunMode mode) {
    return kModes[size_t(mode)].label;
}

std::optional<RunMode> runModeNamed(const QString& name) {
    // This is an exact, case-sensitive match on the stored name; any other text gives nullopt.
    for (const auto& m : kModes)
        if (name == m.stored) return m.mode;
    return std::nullopt;
}

QString runPolicySummary(const RunPolicy& policy) {
    auto duration = [](int64_t ms) {
        // Under a second is shown in milliseconds, otherwise in seconds with a fraction: 999 gives
        // "999 ms" and 1500 gives "1.5 s".
        return ms < 1000 ? QString("%1 ms").arg(ms) : QString("%1 s").arg(double(ms) / 1000);
    };
    QStringList parts;
    if (policy.mode != RunMode::Parallel)
        parts << runModeLabel(policy.mode) + (policy.lane.isEmpty() ? "" : ": " + policy.lane);
    if (policy.cooldownMs) parts << "cooldown " + duration(policy.cooldownMs);
    if (policy.debounceMs) parts << "debounce " + duration(policy.debounceMs);
    if (policy.mode == RunMode::Queue && policy.maxWaiting != kDefaultMaxWaiting)
        parts << QString("at most %1 waiting").arg(policy.maxWaiting);
    QString summary = parts.join(" · ");
    // The key is appended only to a non-empty summary, so a Parallel policy with nothing but a key
    // still reads as empty.
    if (!policy.key.isEmpty() && !summary.isEmpty()) summary += " per " + policy.key;
    return summary;
}

} // namespace lattiscope

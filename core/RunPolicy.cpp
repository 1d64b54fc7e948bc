/*
 * Maps each RunMode to the lowercase name it is stored and shown under, and back, through one
 * table so both directions always agree.
 */
#include "core/RunPolicy.h"

#include <array>

namespace lattiscope {

namespace {
const std::array<std::pair<RunMode, const char*>, 4> kModes{{{RunMode::Parallel, "parallel"},
                                                             {RunMode::Queue, "queue"},
                                                             {RunMode::Drop, "drop"},
                                                             {RunMode::Restart, "restart"}}};
} // namespace

QString runModeName(RunMode mode) {
    for (const auto& [m, name] : kModes)
        if (m == mode) return name;
    // A mode missing from the table gives an empty name.
    return {};
}

std::optional<RunMode> runModeNamed(const QString& name) {
    for (const auto& [m, n] : kModes)
        if (name == n) return m;
    // Matching is exact and case-sensitive; any other text gives no mode.
    return std::nullopt;
}

} // namespace lattiscope

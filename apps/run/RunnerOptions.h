#pragma once

#include <QString>
#include <QStringList>
#include <optional>
#include <variant>

namespace lattiscope {

struct RunnerOptions {
    QString dataDir; // empty: the application's data folder
    int64_t startupDelayMs = 5000;
    bool exitWhenIdle = false;
    std::optional<int64_t> timeoutMs;
    QString saveTo;  // non-empty: write the project there and stop
    QString runNode; // "GRAPH:NODE", ids or names: that event node runs once after start
    QString projectFile;
};

inline constexpr const char* kRunnerUsage =
    "usage: lattiscope-run [--data-dir DIR] [--startup-delay MS] [--exit-when-idle] "
    "[--timeout MS] [--save-to FILE] [--run-node GRAPH:NODE] PROJECT_FILE";

// The options, or the reason the arguments are not understood.
std::variant<RunnerOptions, QString> parseRunnerOptions(const QStringList& arguments);

} // namespace lattiscope

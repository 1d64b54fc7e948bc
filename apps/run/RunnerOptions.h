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
    QString traceTo; // non-empty: each finished run is appended there as one JSON line
    QString projectFile;
};

inline constexpr const char* kRunnerUsage =
    "usage: lattiscope-run [--data-dir DIR] [--startup-delay MS] [--exit-when-idle] "
    "[--timeout MS] [--save-to FILE] [--run-node GRAPH:NODE] [--trace FILE] PROJECT_FILE";

inline constexpr const char* kRunnerHelp =
    "Keeps a project's automations running without a desktop session.\n"
    "What the graphs print goes to stdout, one line each; the diagnostic log to stderr.\n"
    "\n"
    "  --data-dir DIR         settings and secrets folder (default: the application's)\n"
    "  --startup-delay MS     wait before the start-up event fires (default 5000)\n"
    "  --exit-when-idle       stop once start-up has run and no run is going\n"
    "  --timeout MS           stop after this time (exit code 3)\n"
    "  --save-to FILE         write the project there in the current format and stop\n"
    "  --run-node GRAPH:NODE  run that event node once after start (ids or names)\n"
    "  --trace FILE           append each finished run to FILE as one JSON line:\n"
    "                         graph, graphName, event, eventName, start (ISO 8601), ms,\n"
    "                         status (\"finished\" or \"failed\"), error and failedNode\n"
    "                         when failed, and steps: [{node, name, outputs: {pin: value}}]\n"
    "                         in the order the nodes ran (long values are cut)\n";

// The options, or the reason the arguments are not understood.
std::variant<RunnerOptions, QString> parseRunnerOptions(const QStringList& arguments);

} // namespace lattiscope

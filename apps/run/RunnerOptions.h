/*
 * Declares what the runner can be told on its command line, along with the usage and help texts it
 * prints. parseRunnerOptions fills a RunnerOptions whose defaults hold for every option not given.
 * The usage and help strings describe the same options as the parser but are independent text, so
 * a new option has to be added to the parser, the struct and both strings.
 */
#pragma once

#include <QString>
#include <QStringList>
#include <optional>
#include <variant>

namespace lattiscope {

// With no options given, this means a five-second start-up delay, no time limit, no health server,
// live rather than rehearsed, and a runner that does not stop when idle.
struct RunnerOptions {
    QString dataDir; // empty: the application's data folder
    // Milliseconds; the parser accepts 0 and any positive value.
    int64_t startupDelayMs = 5000;
    // Set by --exit-when-idle; when false, the runner goes on until it is stopped or times out.
    bool exitWhenIdle = false;
    // Unset means no time limit; the help text says a run that reaches it ends with exit code 3.
    std::optional<int64_t> timeoutMs;
    QString saveTo;  // non-empty: write the project there and stop
    QString runNode; // "GRAPH:NODE", ids or names: that event node runs once after start
    QString traceTo; // non-empty: each finished run is appended there as one JSON line
    // Required: the parser returns an error when no project file is given.
    QString projectFile;
    // Unset means no health server; 0 is a valid value and asks for any free port.
    std::optional<uint16_t> healthPort; // answer GET /health on 127.0.0.1 there
    bool rehearse = false;              // set too by a scenario or an expected list
    // Paths from --scenario and --expect; an expect path is accepted only together with a
    // scenario.
    QString scenario, expect;
};

// The second line names --list-nodes, which parseRunnerOptions would reject as an unknown option,
// as it would --version and --help, so those are acted on before the parser sees the arguments.
inline constexpr const char* kRunnerUsage =
    "Usage: lattiscope-run [--data-dir DIR] [--startup-delay MS] [--exit-when-idle] "
    "[--timeout MS] [--save-to FILE] [--run-node GRAPH:NODE] [--trace FILE] "
    "[--health-port PORT] [--rehearse] [--scenario FILE] [--expect FILE] PROJECT_FILE\n"
    "       lattiscope-run --list-nodes [--json]";

// The defaults stated here, such as the 5000 ms start-up delay, must match RunnerOptions, and each
// option's text is padded to one column so the descriptions line up.
inline constexpr const char* kRunnerHelp =
    "Keeps a project's automations running without a desktop session.\n"
    "What the graphs print goes to stdout, one line each; the diagnostic log to stderr.\n"
    "\n"
    "  --data-dir DIR         settings and secrets folder (default: the application's);\n"
    "                         folders it makes are private (0700), others keep their mode\n"
    "  --startup-delay MS     wait before the start-up event fires (default 5000)\n"
    "  --exit-when-idle       stop once start-up has run and no run is going\n"
    "  --timeout MS           stop after this time (exit code 3)\n"
    "  --save-to FILE         write the project there in the current format and stop\n"
    "  --run-node GRAPH:NODE  run that event node once after start (ids or names)\n"
    "  --trace FILE           append each finished run to FILE as one JSON line:\n"
    "                         graph, graphName, event, eventName, start (ISO 8601), ms,\n"
    "                         status (\"finished\" or \"failed\"), error and failedNode\n"
    "                         when failed, and steps: [{node, name, outputs: {pin: value}}]\n"
    "                         in the order the nodes ran (long values are cut); a new\n"
    "                         file is private (0600), and a line that cannot be written\n"
    "                         whole (a full disk) is left out and said in the log\n"
    "  --health-port PORT     answer GET http://127.0.0.1:PORT/health with JSON: level\n"
    "                         (\"good\", \"warning\": something failed or was away in the\n"
    "                         last hour, \"trouble\": a connection is down now), every\n"
    "                         connection with its state, last message and away times, and\n"
    "                         the runs that failed in the last hour (0: any free port,\n"
    "                         said in the log)\n"
    "  --rehearse             nothing reaches the world: nodes that send, switch, press,\n"
    "                         play, write or cost money are held back and answer as they\n"
    "                         last did live (or with empty values); each would-be action\n"
    "                         is written to stdout as one JSON line {atMs, graph, node,\n"
    "                         action, args}, and what graphs print goes to stderr;\n"
    "                         variables and stored data change only a copy\n"
    "  --scenario FILE        rehearse the events of FILE, one JSON line each:\n"
    "                         {\"atMs\": 0, \"graph\": \"Alerts\", \"event\": \"User Followed\",\n"
    "                         \"data\": {pin: value}} (graph and event node by name or\n"
    "                         id), on a clock of their own: waits pass at once, so an\n"
    "                         hour of stream plays in moments; stops when they are done\n"
    "  --expect FILE          compare the would-be actions with FILE's JSON lines; a\n"
    "                         difference is written to stderr and the exit code is 1\n"
    "  --list-nodes           print every package's nodes with what they do and their\n"
    "                         pins, and stop; with --json as [{package, nodes: [{id,\n"
    "                         name, description, actsOnWorld, inputs, outputs}]}]\n"
    "  --version              print the version and stop\n"
    "  --help                 print this help and stop\n"
    "\n"
    "SIGHUP reads the project file again (systemctl --user reload lattiscope-run@NAME); a\n"
    "file that cannot be read leaves the running project as it was and says why in the log.\n"
    "\n"
    "As a systemd user service (lattiscope-run@NAME runs ~/.config/lattiscope/NAME.json), key\n"
    "and mouse nodes need the session's DISPLAY and XAUTHORITY. Desktop sessions hand them to\n"
    "user services; where yours does not, run once in the session\n"
    "  systemctl --user import-environment DISPLAY XAUTHORITY\n"
    "and restart the service. A service that fails 3 times within a minute stays stopped.\n"
    "The service is watched: the runner tells systemd when the project runs and feeds its\n"
    "watchdog from the main thread, so a runner that hangs for 30 s is started again.\n";

// The options, or the reason the arguments are not understood.
std::variant<RunnerOptions, QString> parseRunnerOptions(const QStringList& arguments);

} // namespace lattiscope

/*
 * Turns the runner's command-line arguments into RunnerOptions in one pass and returns a message
 * at the first one it does not understand. Options that take a value read the next argument. Any
 * word not starting with -- is the project file, and exactly one is required.
 */
#include "apps/run/RunnerOptions.h"

namespace lattiscope {

std::variant<RunnerOptions, QString> parseRunnerOptions(const QStringList& arguments) {
    RunnerOptions options;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& arg = arguments[i];
        // Advances i past the value it returns, so the loop skips that value; at the end of the
        // list it returns nothing and i stays.
        auto value = [&]() -> std::optional<QString> {
            if (i + 1 >= arguments.size()) return std::nullopt;
            return arguments[++i];
        };
        auto milliseconds = [&](int64_t& into) -> std::optional<QString> {
            auto text = value();
            bool ok = false;
            int64_t ms = text ? text->toLongLong(&ok) : 0;
            // A missing, non-numeric or negative value fails alike: '--timeout -1' gives
            // '--timeout needs a number of milliseconds'.
            if (!ok || ms < 0) return arg + " needs a number of milliseconds";
            into = ms;
            return std::nullopt;
        };
        if (arg == "--data-dir" || arg == "--save-to" || arg == "--trace" || arg == "--scenario" ||
            arg == "--expect") {
            auto text = value();
            // An empty value counts as missing, so a path option is never set to an empty string.
            if (!text || text->isEmpty()) return arg + " needs a path";
            (arg == "--data-dir"   ? options.dataDir
             : arg == "--save-to"  ? options.saveTo
             : arg == "--trace"    ? options.traceTo
             : arg == "--scenario" ? options.scenario
                                   : options.expect) = *text;
            if (arg == "--scenario" || arg == "--expect") options.rehearse = true;
        } else if (arg == "--rehearse") {
            options.rehearse = true;
        } else if (arg == "--startup-delay") {
            if (auto error = milliseconds(options.startupDelayMs)) return *error;
        } else if (arg == "--timeout") {
            int64_t ms = 0;
            if (auto error = milliseconds(ms)) return *error;
            options.timeoutMs = ms;
        } else if (arg == "--run-node") {
            auto text = value();
            if (!text || !text->contains(':')) return arg + " needs GRAPH:NODE";
            options.runNode = *text;
        } else if (arg == "--health-port") {
            auto text = value();
            bool ok = false;
            const int port = text ? text->toInt(&ok) : -1;
            // 0 is accepted and means any free port; 65536 or non-numeric text is refused.
            if (!ok || port < 0 || port > 65535) return arg + " needs a port number (0: any free)";
            options.healthPort = uint16_t(port);
        } else if (arg == "--exit-when-idle") {
            options.exitWhenIdle = true;
        } else if (arg.startsWith("--")) {
            return "unknown option " + arg;
        } else if (options.projectFile.isEmpty()) {
            options.projectFile = arg;
        } else {
            return "only one project file can be run";
        }
    }
    if (options.projectFile.isEmpty()) return QString("no project file given");
    // Checked after all arguments, so --expect may come before --scenario on the line.
    if (!options.expect.isEmpty() && options.scenario.isEmpty())
        return QString("--expect needs a --scenario to play");
    return options;
}

} // namespace lattiscope

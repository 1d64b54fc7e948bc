// lattiscope-run: keeps a project's automations running without a desktop session.
// stdout carries exactly what the graphs print, one line each; stderr the diagnostic log.

#include "apps/common/ProjectFiles.h"
#include "apps/common/QuitOnSignals.h"
#include "apps/common/Scenario.h"
#include "apps/common/Startup.h"
#include "apps/run/HealthServer.h"
#include "apps/run/NodeListing.h"
#include "apps/run/RunTrace.h"
#include "apps/run/RunnerOptions.h"
#include "apps/run/ServiceNotifier.h"
#include "core/engine/ExecutionContext.h"
#include "core/schemas/MissingSchema.h"
#include "packages/kit/CoreEnvironment.h"
#include "packages/kit/HealthLog.h"
#include "packages/utils/utils.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>
#include <boost/json/serialize.hpp>
#include <csignal>
#include <cstdio>

using namespace lattiscope;

namespace {

enum ExitCode { kOk = 0, kFailure = 1, kBadProject = 2, kTimedOut = 3, kUsage = 64 };

void logLine(const QString& message) {
    std::fprintf(stderr, "lattiscope-run: %s\n", message.toUtf8().constData());
}

int failWith(int code, const QString& message) {
    logLine(message);
    return code;
}

void reportMissingSchemas(const Project& project) {
    if (QStringList missing = missingSchemas(project); !missing.isEmpty())
        logLine("kept without their packages (they do nothing): " + missing.join(", "));
}

// Ends the loop once the start-up event has started its runs and no run has been in
// progress for a while. The event itself is waited for, not a clock of our own: on a busy
// machine a clock would run out just before the event's timer fires.
void exitWhenIdle(QCoreApplication& app, Core& core) {
    constexpr int64_t kQuietMs = 100;
    auto started = std::make_shared<bool>(false);
    auto* poll = new QTimer(&app);
    auto quietSince = std::make_shared<QElapsedTimer>();
    quietSince->start();
    auto watching = std::make_shared<Subscription>(
        core.eventEmitted().connect([started](const Package& package, const QString& name) {
            if (package.name() == kUtilsName && name == kStartedEvent) *started = true;
        }));
    QObject::connect(poll, &QTimer::timeout, &app, [&app, started, quietSince, watching] {
        if (!*started || ExecutionContext::liveContexts() > 0) quietSince->restart();
        if (quietSince->elapsed() >= kQuietMs) app.exit(kOk);
    });
    poll->start(10);
}

// The event node named "GRAPH:NODE" by ids or names, or nullptr.
Node* findEventNode(Project& project, const QString& reference) {
    QString graphRef = reference.section(':', 0, 0), nodeRef = reference.section(':', 1);
    auto matches = [](int64_t id, const QString& name, const QString& ref) {
        return QString::number(id) == ref || name == ref;
    };
    for (const auto& [graphId, graph] : project.graphs()) {
        if (!matches(graphId, graph->name(), graphRef)) continue;
        for (const auto& [nodeId, node] : graph->nodes())
            if (matches(nodeId, node->state().name, nodeRef) && node->schema().isEventNode())
                return node.get();
    }
    return nullptr;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ServiceNotifier serviceManager;
    quitOnSignals(app, kOk);
    // Past a file-size limit a write fails (and says so) instead of ending the program.
    std::signal(SIGXFSZ, SIG_IGN);
    if (app.arguments().contains("--help") || app.arguments().contains("-h")) {
        std::printf("%s\n\n%s", kRunnerUsage, kRunnerHelp);
        return kOk;
    }
    if (app.arguments().contains("--version")) {
        std::printf("lattiscope-run %s\n", LATTISCOPE_VERSION);
        return kOk;
    }
    if (app.arguments().contains("--list-nodes")) {
        // A data folder of its own: listing reads no settings and leaves nothing behind.
        QTemporaryDir data;
        Startup listing(data.path());
        const auto format =
            app.arguments().contains("--json") ? ListingFormat::Json : ListingFormat::Text;
        std::fputs(listNodes(listing.core(), format).toUtf8().constData(), stdout);
        return kOk;
    }
    auto parsed = parseRunnerOptions(app.arguments().mid(1));
    if (auto* error = std::get_if<QString>(&parsed))
        return failWith(kUsage, *error + "\n" + kRunnerUsage);
    const RunnerOptions& options = std::get<RunnerOptions>(parsed);

    std::unique_ptr<Startup> startup;
    try {
        startup = std::make_unique<Startup>(options.dataDir, options.startupDelayMs);
    } catch (const std::exception& e) { // the store's errors and the system's (no threads) alike
        return failWith(kFailure, "cannot start: " + QString::fromUtf8(e.what()));
    }
    Core& core = startup->core();
    // A rehearsal's stdout carries its would-be actions; what graphs print goes to stderr.
    FILE* printed = options.rehearse ? stderr : stdout;
    Subscription printing = core.printSubscribe([printed](const QString& line) {
        std::fputs((line + "\n").toUtf8().constData(), printed);
        std::fflush(printed);
    });
    std::vector<boost::json::object> actions;
    Subscription holding;
    if (options.rehearse) {
        core.setRehearsing(true);
        holding = core.rehearsal()->heldBack().connect([&actions](const WouldBeAction& action) {
            actions.push_back(toJson(action));
            std::fputs((boost::json::serialize(actions.back()) + "\n").c_str(), stdout);
            std::fflush(stdout);
        });
    }

    HealthLog health(runEndsOf(core));
    std::unique_ptr<HealthServer> healthServer;
    if (options.healthPort) {
        healthServer = std::make_unique<HealthServer>(health, *options.healthPort);
        if (!healthServer->error().isEmpty()) return failWith(kFailure, healthServer->error());
        logLine(QString("health at http://127.0.0.1:%1/health").arg(healthServer->port()));
    }

    std::unique_ptr<RunTrace> trace;
    if (!options.traceTo.isEmpty()) {
        trace = std::make_unique<RunTrace>(core, options.traceTo);
        if (!trace->error().isEmpty()) return failWith(kFailure, trace->error());
    }
    if (QString error = loadProjectFile(core, options.projectFile); !error.isEmpty())
        return failWith(kBadProject, error);
    reportMissingSchemas(core.project());
    if (!options.saveTo.isEmpty()) {
        QString error = saveProjectFile(core.project(), options.saveTo);
        return error.isEmpty() ? kOk : failWith(kFailure, error);
    }

    if (!options.runNode.isEmpty()) {
        Node* node = findEventNode(core.project(), options.runNode);
        if (!node) return failWith(kUsage, "no event node " + options.runNode + " in the project");
        core.runEventNode(*node, node->lastEventOutputs());
    }
    // SIGHUP (the service's reload) reads the project file again; one that cannot be read
    // leaves the running project as it is.
    reloadOnHangUp(app, [&core, &serviceManager, path = options.projectFile] {
        serviceManager.send("RELOADING=1");
        if (QString error = loadProjectFile(core, path); !error.isEmpty()) {
            logLine("kept the running project: " + error);
        } else {
            logLine("reloaded " + path);
            reportMissingSchemas(core.project());
        }
        serviceManager.send("READY=1");
    });
    if (options.timeoutMs)
        QTimer::singleShot(std::chrono::milliseconds(*options.timeoutMs), &app,
                           [&app] { app.exit(kTimedOut); });
    if (options.exitWhenIdle) exitWhenIdle(app, core);
    std::unique_ptr<ScenarioPlayer> scenario;
    if (!options.scenario.isEmpty()) {
        auto events = readScenario(options.scenario);
        if (auto* error = std::get_if<QString>(&events)) return failWith(kBadProject, *error);
        scenario = std::make_unique<ScenarioPlayer>(
            core, std::move(std::get<std::vector<ScenarioEvent>>(events)));
        scenario->start([&app, &actions, &options](const QString& error) {
            if (!error.isEmpty()) {
                logLine(options.scenario + ": " + error);
                app.exit(kBadProject);
            } else if (QString difference = options.expect.isEmpty()
                                                ? QString()
                                                : compareActions(actions, options.expect);
                       !difference.isEmpty()) {
                logLine("the actions differ from " + options.expect + ":\n" + difference);
                app.exit(kFailure);
            } else {
                app.exit(kOk);
            }
        });
    }
    QTimer::singleShot(0, &app, [&serviceManager] {
        serviceManager.send("READY=1");
        serviceManager.feedWatchdog();
    });
    int exitCode = app.exec();
    serviceManager.send("STOPPING=1");
    return exitCode;
}

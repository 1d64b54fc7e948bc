// lattiscope-run: keeps a project's automations running without a desktop session.
// stdout carries exactly what the graphs print, one line each; stderr the diagnostic log.

#include "apps/common/ProjectFiles.h"
#include "apps/common/QuitOnSignals.h"
#include "apps/common/Startup.h"
#include "apps/run/RunnerOptions.h"
#include "core/ExecutionContext.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <cstdio>

using namespace lattiscope;

namespace {

enum ExitCode { kOk = 0, kFailure = 1, kBadProject = 2, kTimedOut = 3, kUsage = 64 };

int failWith(int code, const QString& message) {
    std::fprintf(stderr, "lattiscope-run: %s\n", message.toUtf8().constData());
    return code;
}

// Ends the loop once the start-up delay has passed and no run has been in progress for a
// while.
void exitWhenIdle(QCoreApplication& app, int64_t startupDelayMs) {
    constexpr int64_t kQuietMs = 100;
    auto* poll = new QTimer(&app);
    auto since = std::make_shared<QElapsedTimer>();
    auto quietSince = std::make_shared<QElapsedTimer>();
    since->start();
    quietSince->start();
    QObject::connect(poll, &QTimer::timeout, &app, [&app, since, quietSince, startupDelayMs] {
        if (ExecutionContext::liveContexts() > 0) quietSince->restart();
        if (since->elapsed() >= startupDelayMs && quietSince->elapsed() >= kQuietMs) app.exit(kOk);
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
    quitOnSignals(app, kOk);
    if (app.arguments().contains("--help") || app.arguments().contains("-h")) {
        std::printf("%s\n", kRunnerUsage);
        return kOk;
    }
    auto parsed = parseRunnerOptions(app.arguments().mid(1));
    if (auto* error = std::get_if<QString>(&parsed))
        return failWith(kUsage, *error + "\n" + kRunnerUsage);
    const RunnerOptions& options = std::get<RunnerOptions>(parsed);

    std::unique_ptr<Startup> startup;
    try {
        startup = std::make_unique<Startup>(options.dataDir, options.startupDelayMs);
    } catch (const Error& e) {
        return failWith(kFailure, e.message());
    }
    Core& core = startup->core();
    Subscription printing = core.printSubscribe([](const QString& line) {
        std::fputs((line + "\n").toUtf8().constData(), stdout);
        std::fflush(stdout);
    });

    if (QString error = loadProjectFile(core, options.projectFile); !error.isEmpty())
        return failWith(kBadProject, error);
    if (!options.saveTo.isEmpty()) {
        QString error = saveProjectFile(core.project(), options.saveTo);
        return error.isEmpty() ? kOk : failWith(kFailure, error);
    }

    if (!options.runNode.isEmpty()) {
        Node* node = findEventNode(core.project(), options.runNode);
        if (!node) return failWith(kUsage, "no event node " + options.runNode + " in the project");
        ExecutionContext::create(*node)->startByHand();
    }
    if (options.timeoutMs)
        QTimer::singleShot(std::chrono::milliseconds(*options.timeoutMs), &app,
                           [&app] { app.exit(kTimedOut); });
    if (options.exitWhenIdle) exitWhenIdle(app, options.startupDelayMs);
    return app.exec();
}

// Idle: the real window (on a private X server) and the runner, each left alone on a project
// for a while, in three settings: nothing configured; connections configured but their peers
// absent (OBS, a WebSocket client, a WebSocket server port); and those peers up and quiet.
// A program that sleeps while nothing happens leaves the CPU to the stream's encoder: it
// counts the main thread's wake-ups (its context switches) and the CPU time of the whole
// program. Goals: at most 2 wake-ups a second and 0.1 % of a core.
//
// idle_bench [SECONDS]: the time each program is watched (30 by default).

#include "FakeObsServer.h"
#include "TestHttpServer.h"
#include "TestWebSocketServer.h"
#include "XServer.h"
#include "core/services/KeyValueStore.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <cstdio>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <unistd.h>

using namespace lattiscope;
using namespace lattiscope::testing;

namespace {

constexpr double kGoalWakeUpsPerSecond = 2;
constexpr double kGoalCorePercent = 0.1;
// Long enough for start-up work (the first connection attempts, the first autosave) to end.
constexpr unsigned long kSettleMs = 8000;

// The main thread's context switches so far: each one is a sleep it woke from (or was
// pushed off the CPU, which an idle program never is).
long mainThreadSwitches(qint64 pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) +
                         "/status");
    long switches = 0;
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("voluntary_ctxt_switches:", 0) == 0 ||
            line.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
            switches += std::stol(line.substr(line.find(':') + 1));
    return switches;
}

// CPU seconds of every thread of the process so far.
double cpuSeconds(qint64 pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), {});
    // The fields after the command name, which is in parentheses and may hold spaces.
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    long utime = 0, stime = 0;
    for (int i = 3; fields >> field; ++i) {
        if (i == 14) utime = std::stol(field);
        if (i == 15) {
            stime = std::stol(field);
            break;
        }
    }
    return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

struct Peers {
    uint16_t obsPort, clientPort, serverPort;
};

void configure(const QString& dataDir, const std::optional<Peers>& peers) {
    if (!peers) return;
    KeyValueStore store(dataDir);
    store.set("obs-instances",
              QString(R"([{"url":"ws://127.0.0.1:%1/","password":null}])").arg(peers->obsPort));
    store.set("wsServers", QString(R"(["ws://127.0.0.1:%1/"])").arg(peers->clientPort));
    store.set("wsPorts", QString("[%1]").arg(peers->serverPort));
}

struct Reading {
    double wakeUpsPerSecond, corePercent;
};

std::optional<Reading> watch(const QString& program, const QStringList& arguments,
                             const QString& display, double seconds) {
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("DISPLAY", display);
    environment.insert("QT_QPA_PLATFORM", "xcb");
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(program, arguments);
    if (!process.waitForStarted(10000)) return {};
    QThread::msleep(kSettleMs);
    if (process.state() != QProcess::Running) return {};
    const qint64 pid = process.processId();
    const long switchesBefore = mainThreadSwitches(pid);
    const double cpuBefore = cpuSeconds(pid);
    QThread::msleep((unsigned long)(seconds * 1000));
    Reading reading{double(mainThreadSwitches(pid) - switchesBefore) / seconds,
                    100 * (cpuSeconds(pid) - cpuBefore) / seconds};
    process.terminate();
    if (!process.waitForFinished(10000)) process.kill();
    process.waitForFinished(5000);
    return reading;
}

bool report(const char* program, const char* setting, const std::optional<Reading>& reading) {
    if (!reading) {
        std::printf("%-8s %-22s not measured: the program did not stay up\n", program, setting);
        return false;
    }
    bool met = reading->wakeUpsPerSecond <= kGoalWakeUpsPerSecond &&
               reading->corePercent <= kGoalCorePercent;
    std::printf("%-8s %-22s %6.2f wake-ups/s (goal %.0f), %5.3f %% of a core (goal %.1f): %s\n",
                program, setting, reading->wakeUpsPerSecond, kGoalWakeUpsPerSecond,
                reading->corePercent, kGoalCorePercent, met ? "met" : "MISSED");
    return true;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const double seconds = argc > 1 ? std::max(1.0, std::atof(argv[1])) : 30;
    XServer server;
    if (!server.failure().isEmpty()) {
        std::printf("idle: not measured, no X server: %s\n", qPrintable(server.failure()));
        return 0;
    }
    QTemporaryDir folder;
    const QString project = folder.filePath("empty.json");
    {
        QFile file(project);
        if (!file.open(QIODevice::WriteOnly)) return 1;
        file.write(R"({"graphIdCounter":0,"graphs":[]})");
    }
    // The quiet peers are started only for the last setting; before it their ports are closed.
    std::unique_ptr<FakeObsServer> obs;
    std::unique_ptr<TestWebSocketServer> wsPeer;
    const Peers absent{TestHttpServer::closedPort(), TestHttpServer::closedPort(),
                       TestHttpServer::closedPort()};
    struct Setting {
        const char* name;
        std::optional<Peers> peers;
        bool peersUp;
    } settings[] = {
        {"nothing configured", std::nullopt, false},
        {"peers absent", absent, false},
        {"peers connected, quiet", absent, true},
    };
    bool allMeasured = true;
    for (const Setting& setting : settings) {
        if (setting.peersUp) {
            obs = std::make_unique<FakeObsServer>(FakeObsServer::Options{{}, absent.obsPort});
            TestWebSocketServer::Options quiet;
            quiet.port = absent.clientPort;
            wsPeer = std::make_unique<TestWebSocketServer>(quiet);
        }
        for (const char* which : {"window", "runner"}) {
            QTemporaryDir data;
            configure(data.path(), setting.peers);
            const bool window = std::string(which) == "window";
            QStringList arguments{"--data-dir", data.path()};
            if (!window) arguments << project;
            auto reading =
                watch(window ? APP_PATH : RUNNER_PATH, arguments, server.displayName(), seconds);
            allMeasured = report(which, setting.name, reading) && allMeasured;
        }
    }
    return allMeasured ? 0 : 1;
}

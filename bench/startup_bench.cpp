// Start-up of the real program with every package: the time from starting the process to
// its window being mapped on a private X server (Xvfb), and the memory it holds once idle.
// Each round starts the program twice on a fresh data folder: a first start, which makes
// the store, and a later one, which finds it.

#include "BenchTiming.h"
#include "XServer.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <cstdio>
#include <optional>
#include <vector>
// Last: Xlib defines macros (None, Bool ...) that other headers use as names.
#include <X11/Xlib.h>

using namespace lattiscope;
using namespace lattiscope::bench;

namespace {

constexpr int kStarts = 7;
constexpr double kGoalMs = 200;
constexpr double kGoalMiB = 60;
// Long enough for what the program does after its first frame to be done.
constexpr unsigned long kIdleAfterMs = 2000;

bool windowMapped(Display* display, const char* title) {
    Window root, parent, *children = nullptr;
    unsigned count = 0;
    XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count);
    bool found = false;
    for (unsigned i = 0; i < count && !found; ++i) {
        XWindowAttributes attributes;
        char* name = nullptr;
        if (XGetWindowAttributes(display, children[i], &attributes) &&
            attributes.map_state == IsViewable && XFetchName(display, children[i], &name) && name) {
            found = qstrcmp(name, title) == 0;
        }
        if (name) XFree(name);
    }
    if (children) XFree(children);
    return found;
}

double residentMiB(qint64 pid) {
    return double(residentKiB("/proc/" + std::to_string(pid) + "/status")) / 1024;
}

struct Start {
    double visibleMs = 0, residentMiB = 0;
};

// Starts the program on the data folder; none when its window never showed.
std::optional<Start> startOnce(testing::XServer& server, const QString& dataDir) {
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("DISPLAY", server.displayName());
    environment.insert("QT_QPA_PLATFORM", "xcb");
    program.setProcessEnvironment(environment);
    program.setProgram(APP_PATH);
    program.setArguments({"--data-dir", dataDir});
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    auto start = Clock::now();
    program.start();
    while (!windowMapped(server.display(), "Lattiscope")) {
        if (secondsSince(start) > 30 || program.state() == QProcess::NotRunning) return {};
        QThread::usleep(500);
    }
    Start measured{1000 * secondsSince(start), 0};
    QThread::msleep(kIdleAfterMs);
    measured.residentMiB = residentMiB(program.processId());
    program.kill();
    program.waitForFinished(5000);
    return measured;
}

void report(const char* which, const std::vector<Start>& starts) {
    std::vector<double> visible, resident;
    for (const Start& s : starts) {
        visible.push_back(s.visibleMs);
        resident.push_back(s.residentMiB);
    }
    double ms = median(visible), mib = median(resident);
    std::printf("%s: window mapped after %.1f ms (median; fastest %.1f), %.2f of the %.0f ms "
                "goal: %s; resident when idle %.1f MiB, %.2f of the %.0f MiB goal: %s\n",
                which, ms, *std::min_element(visible.begin(), visible.end()), ms / kGoalMs, kGoalMs,
                ms < kGoalMs ? "met" : "MISSED", mib, mib / kGoalMiB, kGoalMiB,
                mib < kGoalMiB ? "met" : "MISSED");
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    testing::XServer server;
    if (!server.failure().isEmpty()) {
        std::printf("start-up: not measured, no X server: %s\n", qPrintable(server.failure()));
        return 0;
    }
    std::vector<Start> first, later;
    for (int i = 0; i < kStarts; ++i) {
        QTemporaryDir data;
        auto a = startOnce(server, data.path());
        auto b = startOnce(server, data.path());
        if (!a || !b) {
            std::fprintf(stderr, "startup_bench: the window did not appear\n");
            return 1;
        }
        first.push_back(*a);
        later.push_back(*b);
        std::printf("round %d: first start %6.1f ms, %5.1f MiB; later start %6.1f ms, %5.1f MiB\n",
                    i + 1, a->visibleMs, a->residentMiB, b->visibleMs, b->residentMiB);
    }
    report("first start", first);
    report("later start", later);
    return 0;
}

// Global keys through the whole program: key presses and releases made on a private X server
// through XTest reach the host's RECORD listener, cross the bridge and run a "Q Key" graph.
// Measures the events per second of a burst and, at a steady rate faster than anyone types,
// the time from sending the key to the X server to the graph's first node running.

#include "BenchTiming.h"
#include "XServer.h"
#include "apps/common/EmbeddedHost.h"
#include "core/engine/Core.h"
#include "core/graph/Graph.h"
#include "core/graph/Node.h"
#include "core/graph/Project.h"
#include "core/schemas/SchemaHelpers.h"
#include "packages/kbMouse/kbMouse.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>
// Last: Xlib defines macros (None, Bool ...) that other headers use as names.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

using namespace lattiscope;

namespace {

using namespace lattiscope::bench;

constexpr int kEvents = 10000;
constexpr int kSteadyPerSecond = 1000;
constexpr double kGoalP99Ms = 5.0;

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "kb_mouse_bench: %s\n", what);
    std::exit(1);
}

void runUntil(const std::function<bool()>& done) {
    while (!done())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
}

// When each key went to the X server and when the graph ran for it, in the same order.
struct Timings {
    std::vector<Clock::time_point> made = std::vector<Clock::time_point>(kEvents);
    std::vector<Clock::time_point> ran = std::vector<Clock::time_point>(kEvents);
    std::atomic<int> ranCount = 0;
};

void recordRan(Timings& t) {
    int k = t.ranCount.load();
    if (k < kEvents) t.ran[size_t(k)] = Clock::now();
    t.ranCount = k + 1;
}

// Sends the keys from a thread and a connection of their own, as a keyboard would; at the
// given rate, or as fast as the server takes them when the rate is 0.
void type(const std::function<void(int i)>& makeOne, Timings& t, int perSecond) {
    t.ranCount = 0;
    std::thread typist([&] {
        Clock::time_point start = Clock::now();
        for (int i = 0; i < kEvents; ++i) {
            if (perSecond)
                std::this_thread::sleep_until(
                    start + std::chrono::microseconds(int64_t(i) * 1000000 / perSecond));
            t.made[size_t(i)] = Clock::now();
            makeOne(i);
        }
    });
    runUntil([&] { return t.ranCount >= kEvents; });
    typist.join();
}

double latencyMs(const Timings& t, double quantile) {
    std::vector<double> ms(kEvents);
    for (size_t i = 0; i < ms.size(); ++i)
        ms[i] = std::chrono::duration<double, std::milli>(t.ran[i] - t.made[i]).count();
    std::sort(ms.begin(), ms.end());
    return ms[size_t(quantile * double(ms.size() - 1))];
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    testing::XServer x;
    if (!x.failure().isEmpty()) fail(qPrintable(x.failure()));
    Timings timings;
    {
        EmbeddedHost::Options options;
        options.kbMouseDisplay = x.displayName().toStdString();
        EmbeddedHost host(options);
        Core core;
        Package& kbMouse = core.registerPackage(
            [&](Core&) { return createKbMousePackage({.host = &host.bridge()}); });
        Package& stamps = core.registerPackage([&](Core&) {
            auto p = std::make_unique<Package>("Bench");
            p->createSchema(execNode("Stamp", {}, {}, [&](const Values&) {
                recordRan(timings);
                return Values{};
            }));
            return p;
        });
        Graph& graph = core.project().createGraph();
        Node* q = graph.createNode(*kbMouse.schema("Q Key"), {0, 0});
        for (const char* out : {"pressed", "released"}) {
            Node* stamp = graph.createNode(*stamps.schema("Stamp"), {0, 0});
            if (!graph.connectPins(*q->output(out), *stamp->input("exec")))
                fail("cannot wire the graph");
        }

        Display* keyboard = XOpenDisplay(x.displayName().toLatin1().constData());
        if (!keyboard) fail("cannot connect to the X server");
        KeyCode code = XKeysymToKeycode(keyboard, XStringToKeysym("q"));
        auto makeKey = [&](int i) {
            XTestFakeKeyEvent(keyboard, code, i % 2 == 0, CurrentTime);
            XSync(keyboard, False);
        };

        Clock::time_point start = Clock::now();
        type(makeKey, timings, 0);
        double perSecond = kEvents / secondsSince(start);
        std::printf("burst: %d key presses and releases → Q Key graph in %.3f s: %.0f events/s\n",
                    kEvents, kEvents / perSecond, perSecond);

        type(makeKey, timings, kSteadyPerSecond);
        double p50 = latencyMs(timings, 0.5), p99 = latencyMs(timings, 0.99);
        std::printf("steady %d events/s: XTest key → graph's first node p50 %.3f ms, p99 %.3f ms "
                    "(goal p99 < %.1f ms, ratio %.2f)\n",
                    kSteadyPerSecond, p50, p99, kGoalP99Ms, p99 / kGoalP99Ms);
        XCloseDisplay(keyboard);

        // The one hop the path cannot avoid, alone: from another thread onto the main loop.
        // What the machine's scheduling costs at this rate.
        Timings baseline;
        QObject receiver;
        type(
            [&](int) {
                QMetaObject::invokeMethod(
                    &receiver, [&] { recordRan(baseline); }, Qt::QueuedConnection);
            },
            baseline, kSteadyPerSecond);
        double baseP50 = latencyMs(baseline, 0.5), baseP99 = latencyMs(baseline, 0.99);
        std::printf("baseline, a thread hop onto the main loop alone: p50 %.3f ms, p99 %.3f ms "
                    "(key path against it: p50 ratio %.2f, p99 ratio %.2f)\n",
                    baseP50, baseP99, p50 / baseP50, p99 / baseP99);
    }
    return 0;
}

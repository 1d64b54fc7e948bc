// MIDI through the whole program: Note On messages pushed into the host's MIDI service run a
// "Note On" → "Send Note On" graph, whose message goes back out through the service. Measures
// the messages per second of a burst and, at a steady rate a busy controller could send, the
// time from the host receiving a message to the backend sending the graph's answer.

#include "BenchTiming.h"
#include "MemoryMidiBackend.h"
#include "apps/common/EmbeddedHost.h"
#include "core/engine/Core.h"
#include "core/engine/ExecutionContext.h"
#include "core/graph/Graph.h"
#include "core/graph/Node.h"
#include "core/graph/Project.h"
#include "host/Runtime.h"
#include "packages/midi/midi.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <atomic>
#include <boost/json/object.hpp>
#include <cstdio>
#include <cstdlib>
#include <thread>

using namespace lattiscope;

namespace {

using namespace lattiscope::bench;

constexpr int kMessages = 100000;
constexpr int kSteadyPerSecond = 5000;
constexpr double kGoalPerSecond = 50000;
constexpr double kGoalP99Ms = 1.0;

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "midi_bench: %s\n", what);
    std::abort();
}

void runUntil(const std::function<bool()>& done) {
    while (!done())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
}

// Times when each message was played in and when each answer went out; answers go out in
// the order the messages came.
struct Timings {
    std::vector<Clock::time_point> played = std::vector<Clock::time_point>(kMessages);
    std::vector<Clock::time_point> sent = std::vector<Clock::time_point>(kMessages);
    std::atomic<int> sentCount = 0;
};

void connect(Graph& graph, Node* from, const char* out, Node* to, const char* in) {
    if (!graph.connectPins(*from->output(out), *to->input(in))) fail("cannot wire the graph");
}

void recordSent(Timings& t) {
    int k = t.sentCount.load();
    t.sent[size_t(k)] = Clock::now();
    t.sentCount = k + 1;
}

// Plays the messages from a thread of its own, as the system's MIDI input thread would; at
// the given rate, or as fast as it can when the rate is 0.
void play(const std::function<void(uint8_t note)>& playOne, Timings& t, int perSecond) {
    t.sentCount = 0;
    std::thread player([&] {
        Clock::time_point start = Clock::now();
        for (int i = 0; i < kMessages; ++i) {
            if (perSecond)
                std::this_thread::sleep_until(
                    start + std::chrono::microseconds(int64_t(i) * 1000000 / perSecond));
            t.played[size_t(i)] = Clock::now();
            playOne(uint8_t(i % 128));
        }
    });
    runUntil([&] { return t.sentCount == kMessages; });
    player.join();
}

// The same thread hops without the bridge, the graph or MIDI: from the player's thread onto
// the main loop, then onto a runtime thread. What the machine's scheduling alone costs.
void playBaseline(Timings& t, int perSecond) {
    host::Runtime runtime(1); // one thread: answers go out in order, as through the strand
    QObject receiver;
    play(
        [&](uint8_t) {
            QMetaObject::invokeMethod(
                &receiver, [&] { runtime.post([&] { recordSent(t); }); }, Qt::QueuedConnection);
        },
        t, perSecond);
}

// Waits until the main loop has handled everything queued so far (the answers to the sends
// among it): a command's answer comes after every earlier one.
void drain(HostBridge& host) {
    bool answered = false;
    spawnDetached([](HostBridge& h, bool& done) -> Task<void> {
        co_await h.invoke("plugin:midi|request_access", boost::json::object());
        done = true;
    }(host, answered));
    runUntil([&] { return answered; });
}

double latencyMs(const Timings& t, double quantile) {
    std::vector<double> ms(kMessages);
    for (size_t i = 0; i < ms.size(); ++i)
        ms[i] = std::chrono::duration<double, std::milli>(t.sent[i] - t.played[i]).count();
    std::sort(ms.begin(), ms.end());
    return ms[size_t(quantile * double(ms.size() - 1))];
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    auto backend = std::make_shared<testing::MemoryMidiBackend>();
    backend->setPorts({{"Keys"}, {"Synth"}});
    EmbeddedHost host({.midiBackend = backend});
    Core core;
    auto& midi = static_cast<MidiPackage&>(
        core.registerPackage([&](Core&) { return createMidiPackage({.host = &host.bridge()}); }));
    runUntil([&] { return midi.accessState() != MidiPackage::AccessState::Pending; });
    if (midi.accessState() != MidiPackage::AccessState::Granted) fail("no MIDI access");

    Timings timings;
    backend->onSent([&](const std::string&, const midi::Bytes&) { recordSent(timings); });
    auto playNote = [&](uint8_t note) { backend->play("Keys", {0x90, note, 100}); };

    Project& project = core.project();
    Graph& graph = project.createGraph();
    auto itemFor = [&](const std::shared_ptr<ResourceType>& type, const char* port) {
        ResourceItem& item = project.createResource(type, port);
        item.sourceId = port;
        project.resourceChanged(*type);
        return Value(item.id);
    };
    auto schema = [&](const char* name) {
        const NodeSchema* s = midi.schema(name);
        if (!s) fail("missing schema");
        return graph.createNode(*s, {0, 0});
    };
    Node* noteOn = schema("Note On");
    noteOn->setProperty("input", itemFor(midi.inputType(), "Keys"));
    Node* send = schema("Send Note On");
    send->setProperty("output", itemFor(midi.outputType(), "Synth"));
    connect(graph, noteOn, "exec", send, "exec");
    for (const char* pin : {"channel", "note", "velocity"})
        connect(graph, noteOn, pin, send, pin);
    runUntil([&] {
        auto keys = midi.access()->input("Keys");
        return keys && keys->connection() == MidiPort::Connection::Open;
    });

    Clock::time_point start = Clock::now();
    play(playNote, timings, 0);
    drain(host.bridge());
    double perSecond = kMessages / secondsSince(start);
    std::printf("burst: %d Note On → Send Note On in %.3f s: %.0f messages/s "
                "(goal %.0f, ratio %.2f)\n",
                kMessages, kMessages / perSecond, perSecond, kGoalPerSecond,
                perSecond / kGoalPerSecond);

    play(playNote, timings, kSteadyPerSecond);
    double p50 = latencyMs(timings, 0.5), p99 = latencyMs(timings, 0.99);
    std::printf("steady %d messages/s: host receive → backend send p50 %.3f ms, p99 %.3f ms "
                "(goal p99 < %.1f ms, ratio %.2f)\n",
                kSteadyPerSecond, p50, p99, kGoalP99Ms, p99 / kGoalP99Ms);
    Timings baseline;
    playBaseline(baseline, kSteadyPerSecond);
    double baseP50 = latencyMs(baseline, 0.5), baseP99 = latencyMs(baseline, 0.99);
    std::printf("baseline, the same thread hops alone: p50 %.3f ms, p99 %.3f ms "
                "(MIDI path against it: p50 ratio %.2f, p99 ratio %.2f)\n",
                baseP50, baseP99, p50 / baseP50, p99 / baseP99);
    backend->onSent(nullptr);
    return 0;
}

// Timings of OBS request nodes against a stand-in OBS on 127.0.0.1, set against a plain
// QWebSocket loop sending the same requests in the same run: the difference is what the
// client, the package and the engine cost per round trip (meant to stay within 1.5 times the
// plain loop). Then a steady stream of volume-meter events (1,000 a second) goes into a graph
// while the process's resident memory is sampled, which must stay level.
//
//     obs_bench [seconds of meter events, 60 by default]

#include "BenchTiming.h"
#include "FakeObsServer.h"
#include "core/engine/Core.h"
#include "core/engine/ExecutionContext.h"
#include "core/graph/Node.h"
#include "core/services/KeyValueStore.h"
#include "packages/obs/obs.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QWebSocket>
#include <QWebSocketHandshakeOptions>
#include <atomic>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <cstdio>
#include <cstdlib>
#include <thread>

using namespace lattiscope;
using namespace lattiscope::bench;
namespace bj = boost::json;

namespace {

// Each round runs this many GetCurrentProgramScene requests, both through the nodes and through
// the plain socket.
constexpr int kRequests = 10000;
// Each path is timed once per round, and the median of the rounds is reported.
constexpr int kRounds = 3;
// The sender thread spaces meter events by 1000000 / 1000 = 1000 µs.
constexpr int kEventsPerSecond = 1000;

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "obs_bench: %s\n", what.c_str());
    std::abort();
}

// Pumps the Qt event loop, waiting up to 10 ms per pass, and aborts after 60 s by default so that
// a stalled connection cannot hang the bench.
void runUntil(const std::function<bool()>& done, int timeoutMs = 60000) {
    const auto start = Clock::now();
    while (!done()) {
        if (secondsSince(start) * 1000 > timeoutMs) fail("timed out");
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    }
}

// An event that, once fired, runs its chain the given number of times, each run awaited.
std::unique_ptr<Package> createBenchPackage() {
    auto p = std::make_unique<Package>("Bench");
    NodeSchema repeat;
    repeat.name = "Repeat";
    // The schema has a single exec output named "exec", which main wires to the request node.
    repeat.createIO = [](IOContext& ctx) { return std::any(ctx.io().execOutput("exec")); };
    // Firing the event with emitEvent("go", n) starts a run whose data is n.
    repeat.event = QString("go");
    repeat.run = [](RunArgs& args) -> Task<void> {
        // Each exec is awaited before the next one starts, so only one request is in flight at a
        // time, matching the plain loop.
        for (int64_t i = 0; i < args.data.toInt(); ++i)
            co_await args.ctx.exec("exec");
    };
    p->createEventSchema(std::move(repeat));
    return p;
}

// Fails at once instead of returning null, so callers can bind the reference directly.
const NodeSchema& schemaIn(const Package& package, const char* name) {
    const NodeSchema* schema = package.schema(name);
    if (!schema) fail(std::string("no schema ") + name);
    return *schema;
}

// The same requests over a bare socket: identify, then send each once the last is answered.
double timePlainLoop(const std::string& url) {
    QWebSocket socket;
    int answered = 0;
    bool identified = false;
    // The requestId is the number of answers so far, so the check on each response confirms that
    // the replies come back in order.
    auto send = [&] {
        bj::object d{{"requestType", "GetCurrentProgramScene"},
                     {"requestId", std::to_string(answered)}};
        socket.sendTextMessage(
            QString::fromStdString(bj::serialize(bj::object{{"op", 6}, {"d", std::move(d)}})));
    };
    QObject::connect(&socket, &QWebSocket::textMessageReceived, [&](const QString& text) {
        bj::value message = bj::parse(text.toStdString());
        int64_t op = message.at("op").as_int64();
        // In the obs-websocket protocol, op 0 is the server's hello, answered with an identify
        // that subscribes to no events; op 2 confirms the identify, and op 7 carries a request's
        // response.
        if (op == 0)
            socket.sendTextMessage(R"({"op":1,"d":{"rpcVersion":1,"eventSubscriptions":0}})");
        else if (op == 2)
            identified = true;
        else if (op == 7) {
            if (message.at("d").at("requestId").as_string() != std::to_string(answered))
                fail("wrong answer");
            // The next request goes out only after the previous one is answered; after kRequests
            // answers nothing more is sent and the wait below ends.
            if (++answered < kRequests) send();
        }
    });
    QWebSocketHandshakeOptions handshake;
    handshake.setSubprotocols({"obswebsocket.json"});
    socket.open(QUrl(QString::fromStdString(url)), handshake);
    // The handshake and identify finish before the clock starts, so only the round trips are
    // timed.
    runUntil([&] { return identified; });
    const auto start = Clock::now();
    send();
    runUntil([&] { return answered == kRequests; });
    return secondsSince(start);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // With 0 or a negative count, the meter loop below does not run and the reported ratio is 0.
    const int meterSeconds = argc > 1 ? std::atoi(argv[1]) : 60;
    testing::FakeObsServer obs;
    obs.answer("GetCurrentProgramScene",
               {{"currentProgramSceneName", "Live"}, {"sceneName", "Live"}});
    QTemporaryDir data;
    KeyValueStore store(data.path());
    PackageEnvironment environment;
    environment.store = &store;

    Core core;
    Package& bench = core.registerPackage([](Core&) { return createBenchPackage(); });
    auto& package = static_cast<ObsPackage&>(
        core.registerPackage([&](Core&) { return createObsPackage(environment); }));
    const QString address = QString::fromStdString(obs.url());
    package.instances().add(address, std::nullopt);
    // Waits for the instance to connect before the graph is built and timed.
    runUntil([&] { return package.instances().find(address)->connected(); });
    core.project().createResource(package.instanceType(), "OBS");

    Graph& graph = core.project().createGraph();
    Node* repeat = graph.createNode(schemaIn(bench, "Repeat"), {0, 0});
    Node* request = graph.createNode(schemaIn(package, "Get Current Program Scene"), {200, 0});
    if (!graph.connectPins(*repeat->output("exec"), *request->input("exec")))
        fail("connection refused");

    std::vector<double> nodes, plain;
    for (int round = 0; round < kRounds; ++round) {
        const size_t before = obs.requests().size();
        const auto start = Clock::now();
        bench.emitEvent("go", int64_t(kRequests));
        // The run is finished once no execution context is still alive, that is, once the Repeat
        // chain has completed all of its awaited requests.
        runUntil([] { return ExecutionContext::liveContexts() == 0; });
        nodes.push_back(secondsSince(start));
        if (obs.requests().size() - before != size_t(kRequests)) fail("requests went missing");
        // The plain loop runs in the same round, right after the nodes, so both are measured under
        // the same machine conditions.
        plain.push_back(timePlainLoop(obs.url()));
    }
    const double n = median(nodes), p = median(plain);
    std::printf("Get Current Program Scene x%d, awaited one after another (median of %d)\n",
                kRequests, kRounds);
    std::printf("  request nodes: %7.3f s  %8.0f round trips/s\n", n, kRequests / n);
    std::printf("  plain socket:  %7.3f s  %8.0f round trips/s\n", p, kRequests / p);
    std::printf("  ratio nodes/plain: %.2f (target <= 1.5)\n", n / p);

    // Volume meters: the package does not subscribe to them, so the stand-in sends them raw,
    // as OBS would to a session that did.
    Node* meters = graph.createNode(schemaIn(package, "Input Volume Meters"), {0, 200});
    int64_t runs = 0;
    // `counting` stays in scope until the end of main, keeping the subscription that counts every
    // run of the meters node.
    auto counting = core.executionBus().subscribe(meters, [&](Node&) { ++runs; });
    // The message is parsed and serialized once, in compact form, so the sender thread only
    // repeats a ready-made string.
    const std::string event = bj::serialize(bj::parse(R"({"op":5,"d":{
        "eventType":"InputVolumeMeters","eventIntent":65536,"eventData":{"inputs":[
        {"inputName":"Mic/Aux","inputLevelsMul":[[0.51,0.62,0.7],[0.49,0.6,0.69]]},
        {"inputName":"Desktop Audio","inputLevelsMul":[[0.1,0.2,0.3],[0.1,0.2,0.3]]}]}}})"));
    std::atomic<bool> sending{true};
    std::thread sender([&] {
        auto next = Clock::now();
        while (sending) {
            obs.sendRaw(event);
            // The deadline advances from the previous one rather than from now, so delays do not
            // accumulate; if sending falls behind, sleep_until returns at once and the sender
            // catches up.
            next += std::chrono::microseconds(1000000 / kEventsPerSecond);
            std::this_thread::sleep_until(next);
        }
    });
    std::printf("Input Volume Meters at %d events/s for %d s\n", kEventsPerSecond, meterSeconds);
    const auto start = Clock::now();
    long firstKiB = 0;
    for (int second = 1; second <= meterSeconds; ++second) {
        // Handles events until the next whole second has passed, so meter events are processed
        // while the loop waits.
        runUntil([&] { return secondsSince(start) >= second; });
        // The baseline is taken at second 5, or at the last second if the run is shorter.
        if (second == std::min(5, meterSeconds)) firstKiB = residentKiB(); // after warming up
        if (second % 10 == 0 || second == meterSeconds)
            std::printf("  %3d s: %lld runs, resident %ld KiB\n", second,
                        static_cast<long long>(runs), residentKiB());
    }
    // The sender is stopped and joined before the final memory reading, so no more events arrive
    // during it.
    sending = false;
    sender.join();
    const long lastKiB = residentKiB();
    // The ratio is printed as 0 when no baseline was taken, which avoids dividing by zero.
    std::printf("  runs/s: %.0f  resident growth after warm-up: %ld KiB (ratio %.3f)\n",
                runs / secondsSince(start), lastKiB - firstKiB,
                firstKiB ? double(lastKiB) / double(firstKiB) : 0.0);
    return 0;
}

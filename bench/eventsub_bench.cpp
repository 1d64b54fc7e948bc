// Twitch EventSub notifications from a stand-in EventSub socket on 127.0.0.1 into a graph of
// ten "User Followed" nodes: notifications handled per second, and the time from handing a
// frame to the socket to each node's run (p50, p99). Target: at least 10,000 a second.
//
//     eventsub_bench [notifications, 20000 by default]

#include "FakeEventSub.h"
#include "TwitchBench.h"
#include "core/graph/Node.h"
#include "core/schemas/SchemaHelpers.h"

using namespace lattiscope;
using namespace lattiscope::bench;

namespace {

constexpr int kNodes = 10;

double percentile(std::vector<double> values, double share) {
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(share * double(values.size())))];
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int notifications = argc > 1 ? std::atoi(argv[1]) : 20000;

    testing::FakeEventSub eventSub;
    TwitchBench setup("eventsub_bench");
    Core& core = setup.core;

    // When each notification was handed to the socket, and when each node run saw it.
    std::vector<Clock::time_point> sentAt(static_cast<size_t>(notifications));
    std::vector<double> latencyMs;
    latencyMs.reserve(size_t(notifications) * kNodes);
    Package& bench = core.registerPackage([&](Core&) {
        auto p = std::make_unique<Package>("Bench");
        p->createSchema(execNode("Stamp", {{"index", stringType()}}, {}, [&](const Values& in) {
            const size_t index = in[0].toStringValue().toULongLong();
            latencyMs.push_back(
                std::chrono::duration<double, std::milli>(Clock::now() - sentAt.at(index)).count());
            return Values{};
        }));
        return p;
    });
    TwitchPackage& twitchPackage =
        setup.registerTwitch(Service::TwitchEventSub, eventSub.url(), [](TwitchContext& context) {
            return context.eventSub.connectSocket("1001");
        });

    Graph& graph = core.project().createGraph();
    for (int i = 0; i < kNodes; ++i) {
        Node* followed = graph.createNode(setup.schemaIn(twitchPackage, "User Followed"), {0, 0});
        Node* stamp = graph.createNode(setup.schemaIn(bench, "Stamp"), {200, 0});
        if (!graph.connectPins(*followed->output("exec"), *stamp->input("exec")) ||
            !graph.connectPins(*followed->output("userID"), *stamp->input("index")))
            fail("eventsub_bench", "connection refused");
    }

    const auto start = Clock::now();
    for (int i = 0; i < notifications; ++i) {
        const std::string index = std::to_string(i);
        sentAt[size_t(i)] = Clock::now();
        eventSub.server.sendToAll(testing::FakeEventSub::notification(
            "channel.follow",
            R"({"user_id":")" + index + R"(","user_login":"fan","user_name":"Fan"})", index));
    }
    setup.runUntil([&] { return latencyMs.size() == size_t(notifications) * kNodes; });
    const double seconds = secondsSince(start);
    std::printf("%d channel.follow notifications into %d event nodes\n", notifications, kNodes);
    std::printf("  %.3f s  %.0f notifications/s (target >= 10000)\n", seconds,
                notifications / seconds);
    std::printf("  frame to node run: p50 %.2f ms  p99 %.2f ms\n", percentile(latencyMs, 0.5),
                percentile(latencyMs, 0.99));
    return 0;
}

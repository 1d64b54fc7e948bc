// Twitch EventSub notifications from a stand-in EventSub socket on 127.0.0.1 into a graph of
// ten "User Followed" nodes: notifications handled per second, and the time from handing a
// frame to the socket to each node's run (p50, p99). Target: at least 10,000 a second.
//
//     eventsub_bench [notifications, 20000 by default]

#include "BenchTiming.h"
#include "FakeEventSub.h"
#include "FakeTwitch.h"
#include "apps/common/EmbeddedHost.h"
#include "core/Core.h"
#include "core/ExecutionContext.h"
#include "core/KeyValueStore.h"
#include "core/Node.h"
#include "core/SchemaHelpers.h"
#include "packages/kit/AccountClient.h"
#include "packages/kit/SecretStore.h"
#include "packages/twitch/twitch.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>

using namespace lattiscope;
using namespace lattiscope::bench;

namespace {

constexpr int kNodes = 10;

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "eventsub_bench: %s\n", what.c_str());
    std::abort();
}

void runUntil(const std::function<bool()>& done, int timeoutMs = 120000) {
    const auto start = Clock::now();
    while (!done()) {
        if (secondsSince(start) * 1000 > timeoutMs) fail("timed out");
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    }
}

const NodeSchema& schemaIn(const Package& package, const char* name) {
    const NodeSchema* schema = package.schema(name);
    if (!schema) fail(std::string("no schema ") + name);
    return *schema;
}

double percentile(std::vector<double> values, double share) {
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(share * double(values.size())))];
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int notifications = argc > 1 ? std::atoi(argv[1]) : 20000;

    testing::FakeTwitch twitch(twitchClientId().toStdString());
    twitch.link({"1001", "streamer", "Streamer"});
    testing::FakeEventSub eventSub;
    EmbeddedHost host;
    QTemporaryDir data;
    KeyValueStore store(data.path());
    SecretStore secrets(std::make_unique<StoreSecretBackend>(&store), nullptr);
    AccountClient account(host.fetch(), &host.bridge(), &secrets,
                          QString::fromStdString(twitch.accountUrl()));
    PackageEnvironment environment;
    environment.store = &store;
    environment.secrets = &secrets;
    environment.account = &account;
    environment.addresses.set(Service::TwitchHelix, QString::fromStdString(twitch.helixUrl()));
    environment.addresses.set(Service::TwitchEventSub, QString::fromStdString(eventSub.url()));

    // When each notification was handed to the socket, and when each node run saw it.
    std::vector<Clock::time_point> sentAt(static_cast<size_t>(notifications));
    std::vector<double> latencyMs;
    latencyMs.reserve(size_t(notifications) * kNodes);
    Core core;
    core.fetch = host.fetch();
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
    auto& twitchPackage = static_cast<TwitchPackage&>(
        core.registerPackage([&](Core& c) { return createTwitchPackage(c, environment); }));
    TwitchContext& context = twitchPackage.context();
    bool connected = false;
    spawnDetached([](TwitchContext& context, bool& connected) -> Task<void> {
        co_await context.auth.enableAccount("1001");
        co_await context.eventSub.connectSocket("1001");
        connected = true;
    }(context, connected));
    runUntil([&] { return connected; });
    for (const auto& type : twitchPackage.resources())
        if (type->name == "Twitch Account") {
            core.project().createResource(type, "Twitch").sourceId = "1001";
            core.project().resourceChanged(*type);
        }

    Graph& graph = core.project().createGraph();
    for (int i = 0; i < kNodes; ++i) {
        Node* followed = graph.createNode(schemaIn(twitchPackage, "User Followed"), {0, 0});
        Node* stamp = graph.createNode(schemaIn(bench, "Stamp"), {200, 0});
        if (!graph.connectPins(*followed->output("exec"), *stamp->input("exec")) ||
            !graph.connectPins(*followed->output("userID"), *stamp->input("index")))
            fail("connection refused");
    }

    const auto start = Clock::now();
    for (int i = 0; i < notifications; ++i) {
        const std::string index = std::to_string(i);
        sentAt[size_t(i)] = Clock::now();
        eventSub.server.sendToAll(testing::FakeEventSub::notification(
            "channel.follow",
            R"({"user_id":")" + index + R"(","user_login":"fan","user_name":"Fan"})", index));
    }
    runUntil([&] { return latencyMs.size() == size_t(notifications) * kNodes; });
    const double seconds = secondsSince(start);
    std::printf("%d channel.follow notifications into %d event nodes\n", notifications, kNodes);
    std::printf("  %.3f s  %.0f notifications/s (target >= 10000)\n", seconds,
                notifications / seconds);
    std::printf("  frame to node run: p50 %.2f ms  p99 %.2f ms\n", percentile(latencyMs, 0.5),
                percentile(latencyMs, 0.99));
    return 0;
}

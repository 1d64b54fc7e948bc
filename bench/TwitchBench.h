#pragma once

#include "BenchTiming.h"
#include "FakeTwitch.h"
#include "apps/common/EmbeddedHost.h"
#include "core/engine/Core.h"
#include "core/engine/ExecutionContext.h"
#include "core/services/KeyValueStore.h"
#include "packages/kit/AccountClient.h"
#include "packages/kit/CoreEnvironment.h"
#include "packages/kit/SecretStore.h"
#include "packages/twitch/twitch.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

// What the Twitch benchmarks share: the package on a core of its own through the real host,
// beside stand-ins for Helix and the account service where "Streamer" (id 1001) is linked.
namespace lattiscope::bench {

// Prints the program name and the message to stderr, then aborts, so a failed benchmark never goes
// on to print figures.
[[noreturn]] inline void fail(const char* program, const std::string& what) {
    std::fprintf(stderr, "%s: %s\n", program, what.c_str());
    std::abort();
}

struct TwitchBench {
    const char* program;
    testing::FakeTwitch twitch{twitchClientId().toStdString()};
    EmbeddedHost host;
    QTemporaryDir data;
    // Backed by the temporary directory, so `data` must stay declared above it.
    KeyValueStore store{data.path()};
    SecretStore secrets{std::make_unique<StoreSecretBackend>(&store), nullptr};
    AccountClient account{host.fetch(), &host.bridge(), &secrets,
                          QString::fromStdString(twitch.accountUrl())};
    Core core;

    explicit TwitchBench(const char* program) : program(program) {
        twitch.link({"1001", "streamer", "Streamer"});
        core.fetch = host.fetch();
    }

    // Registers the package with the service under test at its stand-in's address, enables
    // the account, makes it the project's "Twitch Account" and runs `connect` for it.
    TwitchPackage& registerTwitch(Service service, const std::string& url,
                                  std::function<Task<void>(TwitchContext&)> connect) {
        PackageEnvironment environment;
        environment.store = &store;
        environment.secrets = &secrets;
        environment.account = &account;
        environment.addresses.set(Service::TwitchHelix, QString::fromStdString(twitch.helixUrl()));
        environment.addresses.set(service, QString::fromStdString(url));
        // The cast relies on createTwitchPackage returning a TwitchPackage.
        auto& package = static_cast<TwitchPackage&>(core.registerPackage(
            [&](Core& c) { return createTwitchPackage(withCore(c, environment)); }));
        // The detached coroutine holds this local by reference. That is sound only because
        // runUntil below waits for it, and a timeout aborts the process instead of returning.
        bool connected = false;
        // The lambda captures nothing and takes `connect` by value, so the callable lives in the
        // coroutine frame rather than in a lambda object that dies after the call.
        spawnDetached([](TwitchContext& context, std::function<Task<void>(TwitchContext&)> connect,
                         bool& connected) -> Task<void> {
            QString userId = "1001";
            co_await context.auth.enableAccount(userId);
            co_await connect(context);
            connected = true;
        }(package.context(), std::move(connect), connected));
        runUntil([&] { return connected; });
        // Once connected, makes a "Twitch Account" resource sourced from 1001 and announces the
        // change so nodes can find it.
        for (const auto& type : package.resources())
            if (type->name == "Twitch Account") {
                core.project().createResource(type, "Twitch").sourceId = "1001";
                core.project().resourceChanged(*type);
            }
        return package;
    }

    // Checks `done` between event batches, each waiting at most 10 ms. With the default of 120000
    // ms it aborts once more than two minutes have passed.
    void runUntil(const std::function<bool()>& done, int timeoutMs = 120000) {
        const auto start = Clock::now();
        while (!done()) {
            if (secondsSince(start) * 1000 > timeoutMs) fail(program, "timed out");
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
        }
    }

    const NodeSchema& schemaIn(const Package& package, const char* name) {
        const NodeSchema* schema = package.schema(name);
        // A missing schema aborts rather than returning a null reference.
        if (!schema) fail(program, std::string("no schema ") + name);
        return *schema;
    }
};

} // namespace lattiscope::bench

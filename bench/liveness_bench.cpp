// How long each kind of connection takes, with the bounds it ships with, to notice a peer that
// froze with its socket open (a sleeping streaming PC, a half-open link), and to be back once
// the peer answers again. A frozen peer must be found within 30 s. The peers are stand-ins on
// 127.0.0.1 behind a relay that stops passing bytes.
//
//     liveness_bench

#include "BenchTiming.h"
#include "FakeObsServer.h"
#include "FaultProxy.h"
#include "TestWebSocketServer.h"
#include "core/services/KeyValueStore.h"
#include "packages/kit/PackageEnvironment.h"
#include "packages/kit/PeerSocket.h"
#include "packages/obs/ObsInstances.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <functional>

using namespace lattiscope;
using namespace lattiscope::bench;
using Phase = ConnectionState::Phase;

namespace {

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "liveness_bench: %s\n", what.c_str());
    std::abort();
}

void runUntil(const std::function<bool()>& done, int timeoutMs = 90000) {
    const auto start = Clock::now();
    while (!done()) {
        if (secondsSince(start) * 1000 > timeoutMs) fail("timed out");
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    }
}

// Freezes the relay once the connection is up; prints how long until it counted as lost
// and, after the thaw, until it was back.
void measure(const char* name, const ConnectionBounds& bounds, testing::FaultProxy& proxy,
             const std::function<const ConnectionState&()>& state) {
    runUntil([&] { return state().phase == Phase::Connected; });
    const auto frozen = Clock::now();
    proxy.freeze();
    runUntil([&] { return state().phase != Phase::Connected; });
    const double found = secondsSince(frozen);
    proxy.freeze(false);
    const auto thawed = Clock::now();
    runUntil([&] { return state().phase == Phase::Connected; });
    std::printf("%-22s ping every %2lld s, lost after %2lld s of silence: frozen peer found "
                "after %5.1f s (%s 30 s), back %4.1f s after it answered again\n",
                name, (long long)(bounds.pingEvery.count() / 1000),
                (long long)(bounds.deadAfter.count() / 1000), found,
                found <= 30 ? "within" : "NOT within", secondsSince(thawed));
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);

    {
        testing::FakeObsServer obs;
        testing::FaultProxy proxy(obs.port());
        QTemporaryDir dir;
        KeyValueStore store(dir.path());
        ObsInstances instances(
            {&store, nullptr, timerSchedule(), connectionBounds(ConnectedPeer::Obs)});
        const QString address = QString::fromStdString(proxy.url());
        instances.add(address, std::nullopt);
        measure(
            "OBS", connectionBounds(ConnectedPeer::Obs), proxy,
            [&]() -> const ConnectionState& { return instances.find(address)->status.state(); });
    }
    {
        testing::TestWebSocketServer server;
        testing::FaultProxy proxy(server.port());
        const ConnectionBounds& bounds = connectionBounds(ConnectedPeer::WebSocketClient);
        PeerSocket socket("The WebSocket server", packageLog("bench"), bounds);
        socket.setAddress(QString::fromStdString(proxy.url()));
        measure("WebSocket client", bounds, proxy,
                [&]() -> const ConnectionState& { return socket.status().state(); });
        std::printf("  (GoXLR and Speaker.bot keep the same socket with the same bounds)\n");
    }
    return 0;
}

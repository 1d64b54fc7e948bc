// An evening of streaming in minutes or hours: the runner on a project whose event graphs
// print what they handled, against stand-ins on 127.0.0.1 for Twitch chat, EventSub, OBS,
// Streamlabs and a WebSocket server it connects to, and a WebSocket client of its own
// server. Each service gets a steady mix of events; every few minutes one peer in turn is
// frozen, dropped or restarted (through a relay that misbehaves on demand). It reports, per
// service, the events sent and handled and how long each connection took to carry events
// again after its fault; the runner's resident memory over time with its slope per hour; and
// runs left unfinished.
//
// Goals: memory grows by at most 2 MB after the warm-up (and 2 MB an hour, judged on runs of
// half an hour or more, where the slope means something); no event lost that was sent while
// its connection was up; every connection back within its bounds after every fault; no run
// left unfinished. The exit status is 1 when a goal is missed, 2 when the run could not start.
//
//     soak_bench [SECONDS [FAULT_EVERY_SECONDS]]   (an hour, a fault every three minutes)

#include "FakeEventSub.h"
#include "FakeObsServer.h"
#include "FakeStreamlabsSocket.h"
#include "FakeTwitch.h"
#include "FakeTwitchChat.h"
#include "FaultProxy.h"
#include "SoakMemory.h"
#include "TestHttpServer.h"
#include "TestWebSocketServer.h"
#include "core/runs/RunHistory.h"
#include "core/services/KeyValueStore.h"
#include "packages/kit/ConnectionBounds.h"
#include "packages/twitch/twitch.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QWebSocket>
#include <boost/json/parse.hpp>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

using namespace lattiscope;
using namespace lattiscope::testing;
using namespace lattiscope::bench;
using Clock = std::chrono::steady_clock;

namespace {

// OBS's event subscription bit for scene events.
constexpr uint32_t kObsSceneEvents = 1u << 2;
// Time for an event already on its way to be handled: before a fault the faulted service
// goes quiet this long, and at the end every service does.
constexpr double kQuietSeconds = 1.5;
// While a connection is away, probes go this often so its return is seen at once.
constexpr double kProbeEverySeconds = 0.25;
// How long the connections may take to come up at the start.
constexpr double kConnectSeconds = 60;
// The rate of the chat burst that fills the run history, and how far beyond it it goes.
constexpr double kFillEventsPerSecond = 100;
constexpr size_t kFillBeyondRuns = 100;
// How long a restarted peer stays away before it listens again.
constexpr double kRestartDownSeconds = 2;
// Beyond its own bounds, a connection may take this long to carry an event to a graph.
constexpr double kEventPathSeconds = 2;
constexpr double kGoalGrowthMb = 2;
constexpr double kGoalSlopeMbPerHour = 2;
constexpr double kSlopeJudgedAfterSeconds = 1800;

enum class Fault { Freeze, Drop, Restart };
const char* faultName(Fault fault) {
    return fault == Fault::Freeze ? "freeze" : fault == Fault::Drop ? "drop" : "restart";
}

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

struct Reconnect {
    Fault fault;
    double atSeconds;                  // since the start of the soak
    std::optional<double> backSeconds; // from the peer being restored to an event handled
    double boundSeconds;
};

// The events of one service the runner takes them from: how to send one, how the bench faults
// its peer (if the runner connects to one), and what came of it.
struct Feed {
    std::string tag; // the first word of every event text, so printed lines say their service
    double eventsPerSecond;
    std::function<void(const std::string& text)> send;
    // Restarts the peer's stand-in: stops it, or starts a new one and gives its port.
    std::function<void()> stopPeer{};
    std::function<uint16_t()> startPeer{};
    FaultProxy* proxy = nullptr; // none: the bench is the one who connects
    std::optional<ConnectedPeer> peer{};

    enum class Phase { Away, Up, Quiet } phase = Phase::Away;
    Clock::time_point nextSend = Clock::now();
    std::optional<Clock::time_point> restoreAt{}; // while its peer is faulted
    Clock::time_point restoredAt = Clock::now();  // since then the connection may come back
    int nextSeq = 0, firstSeqSinceRestore = 0;
    std::set<int> sentWhileUp{}, sentWhileAway{}, handled{};
    std::vector<Reconnect> reconnects{};

    // Seconds within which the connection must carry events again once the peer is back: a
    // handshake that stalled in the fault, the longest backoff wait, the way to the graph.
    double boundSeconds() const {
        const ConnectionBounds& bounds = connectionBounds(*peer);
        const double longestWait =
            double(bounds.backoff.cap.count()) / 1000 * (1 + bounds.backoff.jitter);
        return double(bounds.handshake.count()) / 1000 + longestWait + kEventPathSeconds;
    }
    size_t lost() const {
        size_t missing = 0;
        for (int seq : sentWhileUp)
            if (!handled.count(seq)) ++missing;
        return missing;
    }
};

QString soakProject(const QString& obsAddress) {
    QFile file(SOAK_PROJECT);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(file.readAll()).replace("OBS_ADDRESS", obsAddress);
}

// Lines the runner printed, "<tag> <seq>", credited to their feeds.
void credit(QProcess& runner, QByteArray& pending, std::map<std::string, Feed*>& byTag) {
    pending += runner.readAllStandardOutput();
    qsizetype end;
    while ((end = pending.indexOf('\n')) >= 0) {
        const QList<QByteArray> words = pending.left(end).trimmed().split(' ');
        pending.remove(0, end + 1);
        if (words.size() != 2 || !byTag.count(words[0].toStdString())) continue;
        Feed& feed = *byTag[words[0].toStdString()];
        const int seq = words[1].toInt();
        feed.handled.insert(seq);
        // Only an event sent since the peer was restored tells that the connection is back.
        if (feed.phase != Feed::Phase::Away || feed.restoreAt || seq < feed.firstSeqSinceRestore)
            continue;
        feed.phase = Feed::Phase::Up;
        if (!feed.reconnects.empty() && !feed.reconnects.back().backSeconds)
            feed.reconnects.back().backSeconds = secondsSince(feed.restoredAt);
    }
}

void sendDue(Feed& feed) {
    if (feed.phase == Feed::Phase::Quiet || feed.restoreAt || Clock::now() < feed.nextSend) return;
    const int seq = feed.nextSeq++;
    (feed.phase == Feed::Phase::Up ? feed.sentWhileUp : feed.sentWhileAway).insert(seq);
    feed.send(feed.tag + " " + std::to_string(seq));
    const double every =
        feed.phase == Feed::Phase::Up ? 1 / feed.eventsPerSecond : kProbeEverySeconds;
    feed.nextSend = Clock::now() + std::chrono::microseconds(long(every * 1e6));
}

// Starts a fault on the service's peer; the service is away from then on, and its peer is
// restored by `restoreIfDue` (at once for a drop).
void inject(Feed& feed, Fault fault, double soakSeconds) {
    FaultProxy& proxy = *feed.proxy;
    feed.phase = Feed::Phase::Away;
    double awaySeconds = 0;
    switch (fault) {
    case Fault::Freeze: {
        // Long enough for the silence to be noticed, so the connection is built anew.
        const ConnectionBounds& bounds = connectionBounds(*feed.peer);
        proxy.freeze();
        awaySeconds = double((bounds.pingEvery + bounds.deadAfter).count()) / 1000 + 2;
        break;
    }
    case Fault::Drop:
        proxy.dropAll();
        break;
    case Fault::Restart:
        proxy.refuse();
        proxy.dropAll();
        feed.stopPeer();
        awaySeconds = kRestartDownSeconds;
        break;
    }
    feed.restoreAt = Clock::now() + std::chrono::milliseconds(long(awaySeconds * 1000));
    feed.reconnects.push_back({fault, soakSeconds, std::nullopt, feed.boundSeconds()});
}

void restoreIfDue(Feed& feed) {
    if (!feed.restoreAt || Clock::now() < *feed.restoreAt) return;
    FaultProxy& proxy = *feed.proxy;
    switch (feed.reconnects.back().fault) {
    case Fault::Freeze:
        proxy.freeze(false);
        break;
    case Fault::Drop:
        break;
    case Fault::Restart:
        proxy.setUpstream(feed.startPeer());
        proxy.listenAgain();
        break;
    }
    feed.restoreAt.reset();
    feed.restoredAt = Clock::now();
    feed.firstSeqSinceRestore = feed.nextSeq;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const double seconds = argc > 1 ? std::max(60.0, std::atof(argv[1])) : 3600;
    const double warmUpSeconds = std::min(120.0, seconds / 6);
    // Faults every three minutes, or three of them in a short run, leaving time to come back.
    const double tailSeconds = 45;
    const double faultEverySeconds =
        argc > 2         ? std::max(5.0, std::atof(argv[2]))
        : seconds >= 900 ? 180
                         : std::max(15.0, (seconds - warmUpSeconds - tailSeconds) / 3);
    const double sampleEverySeconds = seconds >= 900 ? 10 : 2;

    // The peers the runner connects to, each behind its own relay.
    FakeTwitch twitch(twitchClientId().toStdString());
    twitch.link({"1001", "streamer", "Streamer"});
    const std::string token = twitch.tokenOf("1001");
    std::unique_ptr<FakeTwitchChat> chat;
    std::unique_ptr<FakeEventSub> eventSub;
    std::unique_ptr<FakeObsServer> obs;
    std::unique_ptr<TestWebSocketServer> wsPeer;
    std::unique_ptr<FakeStreamlabsSocket> streamlabs;
    auto startChat = [&] {
        chat = std::make_unique<FakeTwitchChat>([&](const std::string& t) { return t == token; });
        return uint16_t(QUrl(QString::fromStdString(chat->url())).port());
    };
    auto startEventSub = [&] {
        eventSub = std::make_unique<FakeEventSub>();
        return eventSub->server.port();
    };
    auto startObs = [&] {
        obs = std::make_unique<FakeObsServer>();
        return obs->port();
    };
    auto startWsPeer = [&] {
        wsPeer = std::make_unique<TestWebSocketServer>();
        return wsPeer->port();
    };
    auto startStreamlabs = [&] {
        streamlabs = std::make_unique<FakeStreamlabsSocket>();
        return streamlabs->server.port();
    };
    FaultProxy chatProxy(startChat()), eventSubProxy(startEventSub()), obsProxy(startObs()),
        wsProxy(startWsPeer()), streamlabsProxy(startStreamlabs());
    const uint16_t wsServerPort = TestHttpServer::closedPort();

    QTemporaryDir data;
    {
        KeyValueStore store(data.path());
        store.set("packages.twitch", R"({"1001":{"chat":true,"eventsub":true}})");
        store.set("obs-instances", QString(R"([{"url":"%1","password":null}])")
                                       .arg(QString::fromStdString(obsProxy.url())));
        store.set("wsServers", QString(R"(["%1"])").arg(QString::fromStdString(wsProxy.url())));
        store.set("wsPorts", QString("[%1]").arg(wsServerPort));
        store.set("streamlabsToken", R"("token")");
    }
    const QString projectPath = data.filePath("soak.json");
    {
        const QString project = soakProject(QString::fromStdString(obsProxy.url()));
        QFile file(projectPath);
        if (project.isEmpty() || !file.open(QIODevice::WriteOnly)) {
            std::printf("soak: cannot write the project\n");
            return 2;
        }
        file.write(project.toUtf8());
    }

    int follows = 0;
    QWebSocket wsClient; // the bench as a client of the runner's own server
    const QUrl wsServerUrl(QString("ws://127.0.0.1:%1/").arg(wsServerPort));
    std::vector<Feed> feeds{
        {"chat", 3,
         [&](const std::string& text) {
             chat->toChannel("#streamer", FakeTwitchChat::privmsg({}, "fan", "#streamer", text));
         },
         [&] { chat.reset(); }, startChat, &chatProxy, ConnectedPeer::TwitchChat},
        {"follow", 0.5,
         [&](const std::string& text) {
             // Each follow has its own message id, or it would count as a repeat.
             eventSub->server.sendToAll(FakeEventSub::notification(
                 "channel.follow",
                 R"({"user_id":"42","user_login":"fan","user_name":")" + text +
                     R"(","broadcaster_user_id":"1001","broadcaster_user_login":"streamer",)"
                     R"("broadcaster_user_name":"Streamer","followed_at":"2026-01-01T10:00:00Z"})",
                 "follow-" + std::to_string(++follows)));
         },
         [&] { eventSub.reset(); }, startEventSub, &eventSubProxy, ConnectedPeer::TwitchEventSub},
        {"scene", 0.5,
         [&](const std::string& text) {
             obs->emitEvent("CurrentProgramSceneChanged", kObsSceneEvents,
                            boost::json::object{{"sceneName", text}});
         },
         [&] { obs.reset(); }, startObs, &obsProxy, ConnectedPeer::Obs},
        {"client", 1, [&](const std::string& text) { wsPeer->sendToAll(text); },
         [&] { wsPeer.reset(); }, startWsPeer, &wsProxy, ConnectedPeer::WebSocketClient},
        {"donation", 0.2,
         [&](const std::string& text) {
             streamlabs->server.sendToAll(R"(42["event",{"type":"donation","message":[{"name":)"
                                          R"("fan","amount":"5","message":")" +
                                          text + R"("}]}])");
         },
         [&] { streamlabs.reset(); }, startStreamlabs, &streamlabsProxy, ConnectedPeer::Streamlabs},
        {"server", 1,
         [&](const std::string& text) {
             if (wsClient.state() == QAbstractSocket::ConnectedState)
                 wsClient.sendTextMessage(QString::fromStdString(text));
             else if (wsClient.state() == QAbstractSocket::UnconnectedState)
                 wsClient.open(wsServerUrl);
         }},
    };
    std::map<std::string, Feed*> byTag;
    for (Feed& feed : feeds)
        byTag[feed.tag] = &feed;

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("LATTISCOPE_ACCOUNT_URL", QString::fromStdString(twitch.accountUrl()));
    environment.insert("LATTISCOPE_TWITCH_HELIX_URL", QString::fromStdString(twitch.helixUrl()));
    environment.insert("LATTISCOPE_TWITCH_CHAT_URL", QString::fromStdString(chatProxy.url("/irc")));
    environment.insert("LATTISCOPE_TWITCH_EVENTSUB_URL",
                       QString::fromStdString(eventSubProxy.url("/ws")));
    environment.insert("LATTISCOPE_STREAMLABS_SOCKET_URL",
                       QString::fromStdString(streamlabsProxy.url("")));
    environment.remove("DBUS_SESSION_BUS_ADDRESS"); // secrets stay in the runner's own store
    const QString trace = data.filePath("runs.jsonl");
    QProcess runner;
    runner.setProcessEnvironment(environment);
    runner.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    runner.start(RUNNER_PATH, {"--data-dir", data.path(), "--startup-delay", "0", "--trace", trace,
                               projectPath});
    if (!runner.waitForStarted(10000)) {
        std::printf("soak: the runner did not start\n");
        return 2;
    }
    const qint64 pid = runner.processId();

    QByteArray pending;
    QTimer tick; // the loops below wake at least this often, to send what is due
    tick.start(20);
    auto turn = [&] {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        credit(runner, pending, byTag);
    };
    // Every connection comes up first (probes go until each has carried an event); the soak
    // and its clock start from there.
    const auto connectStart = Clock::now();
    auto allUp = [&] {
        for (const Feed& feed : feeds)
            if (feed.phase != Feed::Phase::Up) return false;
        return true;
    };
    while (!allUp() && secondsSince(connectStart) < kConnectSeconds &&
           runner.state() == QProcess::Running) {
        turn();
        for (Feed& feed : feeds)
            sendDue(feed);
    }
    if (!allUp()) {
        std::printf("soak: not every connection came up within %.0f s:", kConnectSeconds);
        for (const Feed& feed : feeds)
            if (feed.phase != Feed::Phase::Up) std::printf(" %s", feed.tag.c_str());
        std::printf("\n");
        return 2;
    }
    std::printf("soak: every connection up after %.1f s\n", secondsSince(connectStart));
    // The run history keeps the latest runs: a burst of chat fills it before memory is judged,
    // so what it holds by design is not taken for growth.
    auto handledRuns = [&] {
        size_t handled = 0;
        for (const Feed& feed : feeds)
            handled += feed.handled.size();
        return handled;
    };
    Feed& chatFeed = feeds.front();
    const double chatRate = chatFeed.eventsPerSecond;
    chatFeed.eventsPerSecond = kFillEventsPerSecond;
    const auto fillStart = Clock::now();
    while (handledRuns() < RunHistory::kMaxRuns + kFillBeyondRuns &&
           secondsSince(fillStart) < kConnectSeconds && runner.state() == QProcess::Running) {
        turn();
        for (Feed& feed : feeds)
            sendDue(feed);
    }
    chatFeed.eventsPerSecond = chatRate;
    std::printf("soak: run history filled (%zu runs) after %.1f s\n", handledRuns(),
                secondsSince(fillStart));

    const auto soakStart = Clock::now();
    std::vector<MemorySample> memory;
    double nextSample = 0, nextFault = warmUpSeconds;
    int faults = 0;
    size_t faultable = 0;
    for (const Feed& feed : feeds)
        if (feed.proxy) ++faultable;
    while (secondsSince(soakStart) < seconds && runner.state() == QProcess::Running) {
        turn();
        const double now = secondsSince(soakStart);
        if (now >= nextSample) {
            if (auto rss = residentMb(pid)) memory.push_back({now, *rss});
            nextSample += sampleEverySeconds;
        }
        const bool ending = now >= seconds - kQuietSeconds;
        const bool faultsOver = nextFault >= seconds - tailSeconds;
        // The next peer in turn goes quiet shortly before its fault. Freeze, drop, restart
        // and the peers take turns so that every pairing comes up in a long run.
        Feed* faulted = nullptr;
        size_t index = 0;
        for (Feed& feed : feeds)
            if (feed.proxy && index++ == size_t(faults) % faultable) faulted = &feed;
        const Fault fault = Fault(faults % 3);
        if (faulted && !faultsOver && now >= nextFault - kQuietSeconds &&
            faulted->phase == Feed::Phase::Up)
            faulted->phase = Feed::Phase::Quiet;
        if (faulted && !faultsOver && now >= nextFault) {
            const bool ready = faulted->phase == Feed::Phase::Quiet;
            std::printf("soak: %6.1f s %-7s %s%s\n", now, faulted->tag.c_str(), faultName(fault),
                        ready ? "" : " skipped: still away from the last fault");
            std::fflush(stdout);
            if (ready) inject(*faulted, fault, now);
            ++faults;
            nextFault += faultEverySeconds;
        }
        for (Feed& feed : feeds) {
            if (ending && feed.phase == Feed::Phase::Up) feed.phase = Feed::Phase::Quiet;
            if (feed.proxy) restoreIfDue(feed);
            if (!ending) sendDue(feed);
        }
    }
    const bool runnerStayedUp = runner.state() == QProcess::Running;
    credit(runner, pending, byTag);
    if (auto rss = residentMb(pid)) memory.push_back({secondsSince(soakStart), *rss});
    runner.terminate();
    if (!runner.waitForFinished(10000)) runner.kill();
    runner.waitForFinished(5000);
    credit(runner, pending, byTag);

    // The report.
    bool met = runnerStayedUp;
    std::printf("\nsoak: %.0f s, warm-up %.0f s, a fault every %.0f s%s\n", seconds, warmUpSeconds,
                faultEverySeconds, runnerStayedUp ? "" : ", THE RUNNER ENDED EARLY");
    std::printf("%-8s %10s %10s %8s %12s %12s\n", "service", "sent (up)", "handled", "lost",
                "sent (away)", "handled");
    for (const Feed& feed : feeds) {
        size_t handledAway = 0;
        for (int seq : feed.sentWhileAway)
            handledAway += feed.handled.count(seq);
        std::printf("%-8s %10zu %10zu %8zu %12zu %12zu\n", feed.tag.c_str(),
                    feed.sentWhileUp.size(), feed.sentWhileUp.size() - feed.lost(), feed.lost(),
                    feed.sentWhileAway.size(), handledAway);
        met = met && feed.lost() == 0 && !feed.sentWhileUp.empty();
    }
    std::printf("\nfaults (back: from the peer restored to the next event handled)\n");
    for (const Feed& feed : feeds)
        for (const Reconnect& r : feed.reconnects) {
            const bool inTime = r.backSeconds && *r.backSeconds <= r.boundSeconds;
            met = met && inTime;
            if (r.backSeconds)
                std::printf("%7.1f s %-8s %-8s back after %5.1f s (bound %4.1f s): %s\n",
                            r.atSeconds, feed.tag.c_str(), faultName(r.fault), *r.backSeconds,
                            r.boundSeconds, inTime ? "met" : "MISSED");
            else
                std::printf("%7.1f s %-8s %-8s NOT BACK by the end (bound %4.1f s)\n", r.atSeconds,
                            feed.tag.c_str(), faultName(r.fault), r.boundSeconds);
        }

    const MemoryTrend trend = memoryTrend(memory, warmUpSeconds);
    const bool growthMet = trend.growthMb <= kGoalGrowthMb;
    const bool slopeJudged = trend.spanSeconds >= kSlopeJudgedAfterSeconds;
    const bool slopeMet = !slopeJudged || trend.slopeMbPerHour <= kGoalSlopeMbPerHour;
    met = met && growthMet && slopeMet && memory.size() >= 2;
    std::printf("\nmemory: %.1f MB at the start, %.1f MB after the warm-up, %.1f MB at the end "
                "(%zu samples)\n",
                memory.empty() ? 0 : memory.front().residentMb, trend.afterWarmUpMb,
                memory.empty() ? 0 : memory.back().residentMb, memory.size());
    std::printf("memory: grew %.2f MB after the warm-up (goal %.0f MB): %s\n", trend.growthMb,
                kGoalGrowthMb, growthMet ? "met" : "MISSED");
    std::printf("memory: slope %.2f MB/h (goal %.0f MB/h): %s\n", trend.slopeMbPerHour,
                kGoalSlopeMbPerHour,
                !slopeJudged ? "not judged, under half an hour"
                : slopeMet   ? "met"
                             : "MISSED");

    // Every handled event is one run; the trace has a line for each that ended.
    QFile traced(trace);
    int finished = 0, failed = 0;
    if (traced.open(QIODevice::ReadOnly))
        for (const QByteArray& line : traced.readAll().split('\n')) {
            if (line.isEmpty()) continue;
            const auto run = boost::json::parse(line.toStdString()).as_object();
            ++(run.at("status").as_string() == "finished" ? finished : failed);
        }
    size_t started = 0;
    for (const Feed& feed : feeds)
        started += feed.handled.size();
    const long unfinished = long(started) - finished - failed;
    met = met && unfinished <= 0 && failed == 0;
    std::printf("\nruns: %zu handled, %d finished, %d failed, %ld left running: %s\n", started,
                finished, failed, std::max(0L, unfinished),
                unfinished <= 0 && failed == 0 ? "met" : "MISSED");
    std::printf("\nsoak: %s\n", met ? "every goal met" : "A GOAL WAS MISSED");
    return met ? 0 : 1;
}

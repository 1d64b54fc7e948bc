// The fault matrix of the connected packages: each connection runs through a relay that
// freezes, drops, refuses, stalls or switches to a restarted peer, or its peer asks it to
// reconnect, and must show what happens, fail what waits on it in bounded time, and come back
// by itself, with the events it missed where its protocol resumes; after the computer slept it
// comes back at once. The waits between attempts run on a clock the test moves.

#include "EventLoop.h"
#include "FakeDiscord.h"
#include "FakeEventSub.h"
#include "FakeObsServer.h"
#include "FakeStreamlabsSocket.h"
#include "FakeTwitchChat.h"
#include "FakeVtubeStudio.h"
#include "FaultProxy.h"
#include "FinishTask.h"
#include "ManualSchedule.h"
#include "TestWebSocketServer.h"
#include "core/services/KeyValueStore.h"
#include "packages/discord/GatewaySession.h"
#include "packages/kit/AfterSleep.h"
#include "packages/kit/PackageEnvironment.h"
#include "packages/kit/PeerSocket.h"
#include "packages/obs/ObsInstances.h"
#include "packages/streamlabs/SocketIoClient.h"
#include "packages/twitch/ChatClient.h"
#include "packages/twitch/EventSubSession.h"
#include "packages/vtubeStudio/VtsClient.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace lattiscope;
using namespace lattiscope::testing;
using namespace std::chrono_literals;
using Phase = ConnectionState::Phase;

namespace {

// Short bounds so each case takes about a second, yet loose enough for a loaded machine. The
// backoff's waits (100 to 400 ms) are the only ones of the clients that short.
const ConnectionBounds kBounds{1500ms, 200ms, 2000ms, 2000ms, {100ms, 2, 400ms, std::nullopt}};
constexpr int kWaitMs = 10000;

// One package's connection to its peer, as the matrix drives it. Its waits between attempts
// run on `backoff`.
struct Subject {
    explicit Subject(ScheduleFn backoff) : backoff(std::move(backoff)) {}
    virtual ~Subject() = default;
    ScheduleFn backoff;
    virtual uint16_t peerPort() const = 0;
    virtual std::string path() const { return "/"; }
    virtual void connect(const std::string& url) = 0;
    virtual const ConnectionState& state() = 0;
    // Something goes to the peer and something comes back, now.
    virtual bool flows() = 0;
    // A request made now fails; none for packages that make no requests.
    virtual std::optional<QString> requestFailure() { return std::nullopt; }
    // The peer stops and starts again as a new process; the port it listens on now.
    virtual uint16_t restartPeer() = 0;
    // The package goes, as when the program ends; how the peer saw its connections end.
    virtual void goAway() = 0;
    virtual std::vector<int> peerSawEnds() const = 0;
    // The peer asks the client to reconnect; false where its protocol has no such request.
    virtual bool askToReconnect() { return false; }
    // Asked to reconnect, it moves to the new socket while still connected on the old one.
    virtual bool movesWhileConnected() const { return false; }
    // The peer raises an event while the client is away, which a protocol that resumes hands
    // over on its return; false where it has none.
    virtual bool raiseWhileAway() { return false; }
    virtual bool heardWhatWasRaised() { return false; }
};

struct ObsSubject : Subject {
    QTemporaryDir dir;
    KeyValueStore store{dir.path()};
    std::unique_ptr<FakeObsServer> obs = std::make_unique<FakeObsServer>();
    std::unique_ptr<ObsInstances> instances =
        std::make_unique<ObsInstances>(ObsInstances::Options{&store, nullptr, backoff, kBounds});
    QString address;

    explicit ObsSubject(ScheduleFn backoff) : Subject(std::move(backoff)) {
        obs->answer("GetVersion", {{"obsVersion", "29.0.2"}});
    }
    uint16_t peerPort() const override { return obs->port(); }
    void connect(const std::string& url) override {
        address = QString::fromStdString(url);
        instances->add(address, std::nullopt);
    }
    const ConnectionState& state() override { return instances->find(address)->status.state(); }
    std::variant<ObsResponse, QString> getVersion() {
        std::shared_ptr<ObsClient> client = instances->find(address)->client;
        if (!client) return QString("no session");
        return finish(client->request("GetVersion"));
    }
    bool flows() override {
        auto answer = getVersion();
        if (!std::holds_alternative<ObsResponse>(answer)) return false;
        bool heard = false;
        Subscription event = instances->find(address)->client->onEvent(
            "StudioModeStateChanged", [&](const boost::json::object&) { heard = true; });
        obs->emitEvent("StudioModeStateChanged", obsEvents::Ui,
                       boost::json::object{{"studioModeEnabled", true}});
        return waitFor([&] { return heard; });
    }
    std::optional<QString> requestFailure() override {
        auto answer = getVersion();
        if (auto* failure = std::get_if<QString>(&answer)) return *failure;
        return std::nullopt;
    }
    void goAway() override { instances.reset(); }
    std::vector<int> peerSawEnds() const override { return obs->clientCloseCodes(); }
    uint16_t restartPeer() override {
        obs.reset();
        obs = std::make_unique<FakeObsServer>();
        obs->answer("GetVersion", {{"obsVersion", "29.0.2"}});
        return obs->port();
    }
};

struct ChatSubject : Subject {
    using Subject::Subject;
    std::unique_ptr<FakeTwitchChat> chat = newChat();
    std::unique_ptr<ChatClient> client;
    int lines = 0;
    Subscription received;

    static std::unique_ptr<FakeTwitchChat> newChat() {
        return std::make_unique<FakeTwitchChat>([](const std::string&) { return true; });
    }
    uint16_t peerPort() const override {
        return uint16_t(QUrl(QString::fromStdString(chat->url())).port());
    }
    std::string path() const override { return "/irc"; }
    void connect(const std::string& url) override {
        client = std::make_unique<ChatClient>(
            QString::fromStdString(url), "streamer",
            [](TokenNeed) -> Task<QString> { co_return QString("token"); }, backoff,
            ChatSendQueue::Clock{}, kBounds);
        received = client->received().connect([this](const IrcMessage& message) {
            if (message.command == "PRIVMSG") ++lines;
        });
        client->join("streamer");
        spawnDetached([](ChatClient& c) -> Task<void> {
            try {
                co_await c.connect();
            } catch (const Error&) {
                // The first login may fail here on purpose; the client goes on trying.
            }
        }(*client));
    }
    const ConnectionState& state() override { return client->status().state(); }
    bool flows() override {
        if (!waitFor([&] { return chat->joined("#streamer"); }, kWaitMs)) return false;
        int before = lines;
        chat->toChannel("#streamer", FakeTwitchChat::privmsg({}, "viewer", "#streamer", "hello"));
        return waitFor([&] { return lines > before; });
    }
    void goAway() override { client.reset(); }
    std::vector<int> peerSawEnds() const override { return chat->clientCloseCodes(); }
    bool askToReconnect() override {
        chat->reconnect();
        return true;
    }
    uint16_t restartPeer() override {
        chat.reset();
        chat = newChat();
        return peerPort();
    }
};

// The socket the WebSocket client, GoXLR and Speaker.bot packages keep open.
struct SocketSubject : Subject {
    using Subject::Subject;
    std::unique_ptr<TestWebSocketServer> server = newServer();
    std::unique_ptr<PeerSocket> socket =
        std::make_unique<PeerSocket>("The peer", packageLog("test"), kBounds, backoff);
    std::vector<QString> texts;
    Subscription received =
        socket->received().connect([this](const QString& t) { texts.push_back(t); });

    static std::unique_ptr<TestWebSocketServer> newServer() {
        return std::make_unique<TestWebSocketServer>(
            [](const std::string& text) { return std::vector<std::string>{"echo " + text}; });
    }
    uint16_t peerPort() const override { return server->port(); }
    void connect(const std::string& url) override {
        socket->setAddress(QString::fromStdString(url));
    }
    const ConnectionState& state() override { return socket->status().state(); }
    bool flows() override {
        size_t before = texts.size();
        socket->send("ping?");
        return waitFor([&] { return texts.size() > before && texts.back() == "echo ping?"; });
    }
    void goAway() override { socket.reset(); }
    std::vector<int> peerSawEnds() const override { return server->clientCloseCodes(); }
    uint16_t restartPeer() override {
        server.reset();
        server = newServer();
        return server->port();
    }
};

// VTube Studio's plugin connection: authenticated with the token it was given first.
struct VtsSubject : Subject {
    using Subject::Subject;
    std::unique_ptr<FakeVtubeStudio> vts = std::make_unique<FakeVtubeStudio>();
    std::optional<QString> token;
    std::unique_ptr<VtsClient> client;

    uint16_t peerPort() const override {
        return uint16_t(QUrl(QString::fromStdString(vts->url())).port());
    }
    void connect(const std::string& url) override {
        VtsClient::Options options;
        options.url = QUrl(QString::fromStdString(url));
        options.token = [this] { return token; };
        options.storeToken = [this](const QString& issued) { token = issued; };
        options.schedule = backoff;
        options.requestTimeout = kBounds.request;
        options.bounds = kBounds;
        client = std::make_unique<VtsClient>(std::move(options));
        client->open();
    }
    const ConnectionState& state() override { return client->state(); }
    bool flows() override {
        auto answer = finish(client->request("APIStateRequest"));
        return std::holds_alternative<boost::json::object>(answer);
    }
    std::optional<QString> requestFailure() override {
        auto answer = finish(client->request("APIStateRequest"));
        if (auto* failure = std::get_if<QString>(&answer)) return *failure;
        return std::nullopt;
    }
    void goAway() override { client.reset(); }
    std::vector<int> peerSawEnds() const override { return vts->clientCloseCodes(); }
    uint16_t restartPeer() override {
        vts = std::make_unique<FakeVtubeStudio>();
        if (token) vts->acceptToken(token->toStdString()); // the token outlives a restart
        return peerPort();
    }
};

// A bot's Gateway session: Discord replays what a resumed session missed.
struct DiscordSubject : Subject {
    using Subject::Subject;
    std::string relay;    // the relay in front of the Gateway, where sessions are resumed too
    std::string resumeAt; // where READY says sessions are resumed instead, when set
    std::unique_ptr<FakeDiscord> discord = newDiscord();
    std::unique_ptr<GatewaySession> session;
    QStringList heard;
    Subscription dispatched;
    int raised = 0;

    std::unique_ptr<FakeDiscord> newDiscord() {
        auto made = std::make_unique<FakeDiscord>();
        made->addBot({"500", "bot"}, "bot-token");
        made->resumeGatewayUrl = relay;
        return made;
    }
    uint16_t peerPort() const override {
        return uint16_t(QUrl(QString::fromStdString(discord->gatewayUrl())).port());
    }
    std::string path() const override { return "/?v=10&encoding=json"; }
    void connect(const std::string& url) override {
        relay = url.substr(0, url.find('?'));
        discord->resumeGatewayUrl = resumeAt.empty() ? relay : resumeAt;
        session = std::make_unique<GatewaySession>(GatewaySession::Options{
            .address = QString::fromStdString(url),
            .token = "bot-token",
            .keepOpen = [] { return true; },
            .schedule = backoff,
            .jitter = [] { return 0.5; },
            .backoff = kBounds.backoff,
            .bounds = kBounds,
        });
        dispatched = session->dispatched().connect(
            [this](const QString& event, const boost::json::object& data) {
                if (event == "MESSAGE_CREATE")
                    heard << QString::fromStdString(std::string(data.at("content").as_string()));
            });
        session->open();
    }
    const ConnectionState& state() override { return session->status().state(); }
    bool say(const std::string& content) {
        discord->dispatchMessage(boost::json::object{{"type", 0}, {"content", content}});
        return true;
    }
    bool flows() override {
        const QString content = QString("live %1").arg(++raised);
        say(content.toStdString());
        return waitFor([&] { return heard.contains(content); });
    }
    void goAway() override { session.reset(); }
    std::vector<int> peerSawEnds() const override { return discord->gatewayCloseCodes(); }
    uint16_t restartPeer() override {
        discord = newDiscord();
        return peerPort();
    }
    bool askToReconnect() override {
        discord->sendGatewayText(R"({"op":7,"d":null})");
        return true;
    }
    bool raiseWhileAway() override { return say("while away"); }
    bool heardWhatWasRaised() override {
        return waitFor([&] { return heard.contains("while away"); });
    }
};

// An account's EventSub session: asked to reconnect, it moves to the announced address and
// keeps its subscriptions; nothing sent meanwhile on either socket is lost.
struct EventSubSubject : Subject {
    using Subject::Subject;
    std::unique_ptr<FakeEventSub> eventSub = std::make_unique<FakeEventSub>();
    std::unique_ptr<EventSubSession> session;
    std::string relay; // the relay's address, where the move goes too
    QStringList heard;
    Subscription notified;
    int sent = 0;

    uint16_t peerPort() const override { return eventSub->server.port(); }
    std::string path() const override { return "/ws"; }
    void connect(const std::string& url) override {
        relay = url;
        session = std::make_unique<EventSubSession>(
            QString::fromStdString(url), [](const QString&) {}, backoff, kBounds);
        notified =
            session->notified().connect([this](const QString&, const boost::json::object& event) {
                heard << QString::fromStdString(std::string(event.at("id").as_string()));
            });
        session->open();
    }
    const ConnectionState& state() override { return session->status().state(); }
    std::string send() {
        const std::string id = "event-" + std::to_string(++sent);
        eventSub->server.sendToAll(
            FakeEventSub::notification("stream.offline", R"({"id":")" + id + R"("})", id));
        return id;
    }
    bool flows() override {
        const QString id = QString::fromStdString(send());
        return waitFor([&] { return heard.contains(id); });
    }
    void goAway() override { session.reset(); }
    std::vector<int> peerSawEnds() const override { return eventSub->server.clientCloseCodes(); }
    uint16_t restartPeer() override {
        eventSub = std::make_unique<FakeEventSub>();
        return peerPort();
    }
    bool askToReconnect() override {
        eventSub->server.sendToAll(FakeEventSub::envelope(
            "session_reconnect", {},
            {{"session", boost::json::object{{"id", "session-1"},
                                             {"status", "reconnecting"},
                                             {"keepalive_timeout_seconds", nullptr},
                                             {"reconnect_url", relay + "?reconnect=1"}}}},
            "move"));
        moving = true;
        return true;
    }
    bool movesWhileConnected() const override { return true; }
    // Only a move keeps what is sent meanwhile: a dropped session is not resumed.
    bool raiseWhileAway() override {
        if (!moving) return false;
        raised = send();
        return true;
    }
    // Heard, and the session moved to the announced address.
    bool heardWhatWasRaised() override {
        return waitFor([&] { return heard.contains(QString::fromStdString(raised)); }) &&
               waitFor(
                   [&] { return eventSub->server.upgradeTargets().back() == "/ws?reconnect=1"; });
    }
    bool moving = false;
    std::string raised;
};

// The Streamlabs Socket API's alerts over Socket.IO.
struct StreamlabsSubject : Subject {
    using Subject::Subject;
    std::unique_ptr<FakeStreamlabsSocket> streamlabs = std::make_unique<FakeStreamlabsSocket>();
    std::unique_ptr<SocketIoClient> client;
    QStringList heard;
    Subscription events;
    int sent = 0;

    uint16_t peerPort() const override { return streamlabs->server.port(); }
    std::string path() const override { return "/socket.io/?EIO=3&transport=websocket"; }
    void connect(const std::string& url) override {
        client = std::make_unique<SocketIoClient>(SocketIoClient::Options{
            QUrl(QString::fromStdString(url)), kBounds.backoff, backoff, kBounds});
        events = client->events().connect(
            [this](const QString& name, const boost::json::array&) { heard << name; });
        client->open();
    }
    const ConnectionState& state() override { return client->status().state(); }
    bool flows() override {
        const std::string name = "alert-" + std::to_string(++sent);
        streamlabs->server.sendToAll(R"(42[")" + name + R"(",{}])");
        return waitFor([&] { return heard.contains(QString::fromStdString(name)); });
    }
    void goAway() override { client.reset(); }
    std::vector<int> peerSawEnds() const override { return streamlabs->server.clientCloseCodes(); }
    uint16_t restartPeer() override {
        streamlabs = std::make_unique<FakeStreamlabsSocket>();
        return peerPort();
    }
};

enum class Fault { Freeze, Drop, RefuseAtStart, StallHandshake, Restart, Sleep, AskToReconnect };

std::string nameOf(Fault fault) {
    switch (fault) {
    case Fault::Freeze:
        return "Freeze";
    case Fault::Drop:
        return "Drop";
    case Fault::RefuseAtStart:
        return "RefuseAtStart";
    case Fault::StallHandshake:
        return "StallHandshake";
    case Fault::Restart:
        return "Restart";
    case Fault::Sleep:
        return "Sleep";
    case Fault::AskToReconnect:
        break;
    }
    return "AskToReconnect";
}

using SubjectMaker = std::function<std::unique_ptr<Subject>(ScheduleFn backoff)>;
template <typename T> SubjectMaker maker() {
    return [](ScheduleFn backoff) { return std::make_unique<T>(std::move(backoff)); };
}

struct Case {
    std::string package;
    SubjectMaker make;
    Fault fault;
};

// Each package and whether its peer can ask it to reconnect.
struct ClientKind {
    std::string name;
    SubjectMaker make;
    bool asksToReconnect;
};
std::vector<ClientKind> clientKinds() {
    return {
        {"Obs", maker<ObsSubject>(), false},
        {"TwitchChat", maker<ChatSubject>(), true},
        {"Socket", maker<SocketSubject>(), false},
        {"Streamlabs", maker<StreamlabsSubject>(), false},
        {"VtubeStudio", maker<VtsSubject>(), false},
        {"Discord", maker<DiscordSubject>(), true},
        {"TwitchEventSub", maker<EventSubSubject>(), true},
    };
}

std::vector<Case> matrix() {
    std::vector<Case> cases;
    for (const ClientKind& package : clientKinds()) {
        for (Fault fault : {Fault::Freeze, Fault::Drop, Fault::RefuseAtStart, Fault::StallHandshake,
                            Fault::Restart, Fault::Sleep})
            cases.push_back({package.name, package.make, fault});
        if (package.asksToReconnect)
            cases.push_back({package.name, package.make, Fault::AskToReconnect});
    }
    return cases;
}

struct ConnectionFaultsTest : ::testing::TestWithParam<Case> {};

bool reaches(Subject& subject, Phase phase) {
    return waitFor([&] { return subject.state().phase == phase; }, kWaitMs);
}
// Lets each wait between attempts pass as it comes, until the subject is connected.
bool comesBack(Subject& subject, ManualSchedule& clock) {
    return waitFor(
        [&] {
            for (const auto& wait : clock.waits)
                if (!wait->cancelled && wait->run && wait->delay <= kBounds.backoff.cap)
                    std::exchange(wait->run, nullptr)();
            return subject.state().phase == Phase::Connected;
        },
        kWaitMs);
}
bool failsWith(Subject& subject, const QString& words) {
    return waitFor([&] { return subject.state().lastError.contains(words); }, kWaitMs);
}

} // namespace

TEST_P(ConnectionFaultsTest, TheConnectionShowsTheFaultAndComesBackByItself) {
    const Case& c = GetParam();
    ManualSchedule clock;
    std::unique_ptr<Subject> subject = c.make(clock.fn());
    FaultProxy proxy(subject->peerPort());
    bool raised = false; // an event the peer raised while the client was away

    switch (c.fault) {
    case Fault::Freeze:
        subject->connect(proxy.url(subject->path()));
        ASSERT_TRUE(reaches(*subject, Phase::Connected));
        ASSERT_TRUE(subject->flows());
        proxy.freeze();
        if (auto failure = subject->requestFailure())
            EXPECT_FALSE(failure->isEmpty()) << "a request to a frozen peer fails in bounded time";
        EXPECT_TRUE(failsWith(*subject, "stopped answering"))
            << describe(subject->state()).toStdString();
        EXPECT_EQ(subject->state().phase, Phase::Reconnecting);
        raised = subject->raiseWhileAway();
        proxy.freeze(false);
        break;
    case Fault::Drop:
        subject->connect(proxy.url(subject->path()));
        ASSERT_TRUE(reaches(*subject, Phase::Connected));
        proxy.dropAll();
        EXPECT_TRUE(reaches(*subject, Phase::Reconnecting));
        raised = subject->raiseWhileAway();
        break;
    case Fault::RefuseAtStart:
        proxy.refuse();
        subject->connect(proxy.url(subject->path()));
        EXPECT_TRUE(reaches(*subject, Phase::Reconnecting));
        EXPECT_FALSE(subject->state().lastError.isEmpty());
        proxy.listenAgain();
        break;
    case Fault::StallHandshake:
        proxy.freeze();
        subject->connect(proxy.url(subject->path()));
        EXPECT_TRUE(failsWith(*subject, "did not finish connecting within 1500 ms"))
            << describe(subject->state()).toStdString();
        EXPECT_EQ(subject->state().phase, Phase::Reconnecting);
        proxy.freeze(false);
        break;
    case Fault::Restart:
        subject->connect(proxy.url(subject->path()));
        ASSERT_TRUE(reaches(*subject, Phase::Connected));
        proxy.setUpstream(subject->restartPeer());
        proxy.dropAll();
        EXPECT_TRUE(reaches(*subject, Phase::Reconnecting));
        break;
    case Fault::Sleep: {
        // While the computer slept the peer restarted elsewhere and the link died without a
        // word; on waking it is renewed at once rather than at its silence bound.
        subject->connect(proxy.url(subject->path()));
        ASSERT_TRUE(reaches(*subject, Phase::Connected));
        proxy.freeze();
        proxy.setUpstream(subject->restartPeer());
        proxy.freeze(false); // the old link stays dead: its peer is gone
        QStringList reasons;
        Subscription changes = connectionChanges().connect(
            [&](const ConnectionChange& change) { reasons << change.state.lastError; });
        QElapsedTimer sinceWake;
        sinceWake.start();
        afterSleep();
        // At once, or after the waits of a new session where the old one could not resume.
        ASSERT_TRUE(comesBack(*subject, clock)) << reasons.join("; ").toStdString();
        std::printf("%s: connected again %.1f ms after the wake\n", c.package.c_str(),
                    sinceWake.nsecsElapsed() / 1e6);
        EXPECT_FALSE(reasons.filter("after the computer slept").isEmpty())
            << reasons.join("; ").toStdString();
        break;
    }
    case Fault::AskToReconnect:
        subject->connect(proxy.url(subject->path()));
        ASSERT_TRUE(reaches(*subject, Phase::Connected));
        ASSERT_TRUE(subject->askToReconnect());
        if (!subject->movesWhileConnected()) EXPECT_TRUE(reaches(*subject, Phase::Reconnecting));
        raised = subject->raiseWhileAway();
        break;
    }
    ASSERT_TRUE(comesBack(*subject, clock)) << describe(subject->state()).toStdString();
    EXPECT_TRUE(subject->flows()) << "messages flow again";
    if (raised) EXPECT_TRUE(subject->heardWhatWasRaised()) << "the resumed session missed nothing";
}

INSTANTIATE_TEST_SUITE_P(EveryPackage, ConnectionFaultsTest, ::testing::ValuesIn(matrix()),
                         [](const auto& info) {
                             return info.param.package + nameOf(info.param.fault);
                         });

// The address Discord named for resuming refuses or stalls: after two attempts there the bot
// starts a new session at the main address, and messages flow again.
TEST(DiscordResumeAddress, OneThatCannotBeReachedIsGivenUpForANewSession) {
    for (bool stalls : {false, true}) {
        SCOPED_TRACE(stalls ? "the resume address stalls" : "the resume address refuses");
        ManualSchedule clock;
        DiscordSubject subject(clock.fn());
        FaultProxy resumeRelay(subject.peerPort());
        stalls ? resumeRelay.freeze() : resumeRelay.refuse();
        subject.resumeAt = resumeRelay.url();
        subject.connect("ws://127.0.0.1:" + std::to_string(subject.peerPort()) + subject.path());
        ASSERT_TRUE(reaches(subject, Phase::Connected));
        subject.discord->dropGateway();
        ASSERT_TRUE(reaches(subject, Phase::Reconnecting));
        ASSERT_TRUE(comesBack(subject, clock)) << describe(subject.state()).toStdString();
        EXPECT_EQ(subject.discord->gatewayConnections(), 2);
        int identifies = 0;
        for (const auto& frame : subject.discord->gatewayFrames())
            identifies += frame.at("op") == 2;
        EXPECT_EQ(identifies, 2) << "a new session at the main address";
        EXPECT_TRUE(subject.flows());
    }
}

// The program ends: each connection goes with a closing handshake, not as a dead link.
TEST(ConnectionGoodbye, APackageThatGoesClosesItsConnectionsCleanly) {
    for (const ClientKind& package : clientKinds()) {
        SCOPED_TRACE(package.name);
        ManualSchedule clock;
        std::unique_ptr<Subject> subject = package.make(clock.fn());
        subject->connect("ws://127.0.0.1:" + std::to_string(subject->peerPort()) + subject->path());
        ASSERT_TRUE(reaches(*subject, Phase::Connected));
        subject->goAway();
        EXPECT_TRUE(waitFor([&] { return !subject->peerSawEnds().empty(); }));
        EXPECT_EQ(subject->peerSawEnds(), std::vector<int>{1000});
    }
}

// The real application in a real X window, driven with real X input events: what a new user
// meets in the settings panels and on nodes that need a resource.

#include "FakeObsServer.h"
#include "RealWindowFixture.h"
#include "TestHttpServer.h"
#include "TestWebSocketServer.h"

#include <QStandardPaths>
#include <QWebSocket>
#include <mutex>

using namespace lattiscope;
using namespace lattiscope::testing;

namespace {

class RealWindowPanelsTest : public RealWindowTest {
protected:
    void SetUp() override {
        RealWindowTest::SetUp();
        if (!IsSkipped() && QStandardPaths::findExecutable("tesseract").isEmpty())
            GTEST_SKIP() << "no tesseract to read the screen with";
    }
    // The rectangle where the colour is drawn, empty when it is nowhere.
    QRect whereShown(const QColor& colour) {
        QImage picture = window_->grab();
        QRect found;
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x)
                if (picture.pixelColor(x, y) == colour) found |= QRect(x, y, 1, 1);
        return found;
    }
    static inline const QColor kEventHeader{194, 0, 0};
    // The header's health indicator.
    static inline const QColor kHealthGood{46, 158, 79}, kHealthWarning{232, 160, 0},
        kHealthTrouble{224, 36, 36};
    static inline const QColor kRehearsalColour{106, 44, 160};
    // From the top-left of an event node's header, the middle of the button in the warning
    // above it with one reason.
    static constexpr QPoint kFixButton{30, -25};
    static constexpr uint32_t kScenesIntent = 1 << 2;

    // Opens the Connections dialog on the package's panel, picked by typing its name.
    void openConnections(const QString& package) {
        window_->click(kConnectionsButton);
        ASSERT_TRUE(window_->waitForDialog()) << "the Connections dialog did not open";
        window_->type(package);
    }
};

} // namespace

// Logging in makes the Twitch panel, already built and showing that the account service gave
// no credentials, ask again and list the account linked there, without a restart.
TEST_F(RealWindowPanelsTest, TheTwitchPanelListsTheCredentialsAfterALogin) {
    std::mutex mutex;
    std::vector<std::string> userLookups; // the authorization of each
    TestHttpServer service{
        [&](const TestHttpServer::Exchange& e) -> std::optional<TestHttpServer::Reply> {
            const bool known = e.header("authorization") == "Bearer good-token";
            if (e.target == "/api/user") {
                std::lock_guard lock(mutex);
                userLookups.push_back(e.header("authorization").value_or(""));
                return TestHttpServer::Reply{
                    200, known ? R"({"id":"1","email":"streamer@example.com"})" : "null"};
            }
            if (e.target != "/api/credentials") return std::nullopt;
            if (!known) return TestHttpServer::Reply{401, R"({"error":"Unauthorized"})"};
            return TestHttpServer::Reply{
                200, R"([{"provider":"twitch","id":"1001","displayName":"Streamer",)"
                     R"("token":{"access_token":"t","expires_in":14400,"issuedAt":0}}])"};
        }};
    const uint16_t tokenPort = freeLoopbackPort();
    start({{"LATTISCOPE_ACCOUNT_URL", QString::fromStdString(service.url(""))},
           {"LATTISCOPE_ACCOUNT_TOKEN_PORT", QString::number(tokenPort)},
           {"PATH", recordingBrowserPath()},
           {"DBUS_SESSION_BUS_ADDRESS", ""}});
    openConnections("Twitch");
    EXPECT_TRUE(screenSays({"Failed to get credentials"})) << lastRead_.toStdString();
    window_->key("Escape");
    window_->settle();

    window_->click(logInButton());
    XWindowDriver dialog(*server_);
    ASSERT_TRUE(dialog.findWindow("Browser Log In", 10000)) << "no login dialog";
    const std::string state = openAccountPage(dialog);
    ASSERT_FALSE(state.empty()) << "no account page opened with the login's value";
    ASSERT_TRUE(postAccountToken(tokenPort, "good-token", state))
        << "the program does not listen for the token";
    QDeadlineTimer deadline(10000);
    while (true) {
        {
            std::lock_guard lock(mutex);
            if (!userLookups.empty() && userLookups.back() == "Bearer good-token") break;
        }
        ASSERT_FALSE(deadline.hasExpired()) << "the program did not look the user up";
        QThread::msleep(20);
    }
    window_->settle();

    openConnections("Twitch");
    EXPECT_TRUE(screenSays({"Streamer", "Enable"})) << lastRead_.toStdString();
    EXPECT_FALSE(lastRead_.contains("Failed to get credentials"));
    window_->key("Escape");
    quit();
}

// An OBS event node added before any resource exists says why it cannot fire, offers the one
// OBS connection there is, and fires once that is used.
TEST_F(RealWindowPanelsTest, AnEventNodeWithoutItsResourceSaysSoAndOneClickMakesItFire) {
    FakeObsServer obs;
    store("obs-instances",
          QString(R"([{"url":"ws://127.0.0.1:%1/","password":null}])").arg(obs.port()));
    store("project", QString::fromUtf8(fixture("obs-scene.json")));
    start();
    EXPECT_TRUE(screenSays({"No OBS Instance chosen", "Use"})) << lastRead_.toStdString();

    // The button under the reason, above the event node's red header.
    const QRect header = whereShown(kEventHeader);
    ASSERT_FALSE(header.isEmpty()) << "the event node is not on the screen";
    window_->click(header.topLeft() + kFixButton);
    window_->settle();

    // Events sent before the node listens are lost: OBS tells again until one arrives.
    QDeadlineTimer deadline(20000);
    while (stored("value-scene") != QString("Live")) {
        ASSERT_FALSE(deadline.hasExpired()) << "the node never fired";
        obs.emitEvent("CurrentProgramSceneChanged", kScenesIntent,
                      boost::json::object{{"sceneName", "Live"}});
        QThread::msleep(200);
    }
    quit();
    // The project holds the resource made for the connection, as its default.
    QJsonArray resources = storedProject()["resources"].toArray();
    ASSERT_EQ(resources.size(), 1);
    QJsonObject entry = resources[0].toObject()["entry"].toObject();
    ASSERT_EQ(entry["items"].toArray().size(), 1);
    EXPECT_EQ(entry["items"].toArray()[0].toObject()["sourceId"].toString(),
              QString("ws://127.0.0.1:%1/").arg(obs.port()));
    EXPECT_EQ(entry["default"], entry["items"].toArray()[0].toObject()["id"]);
}

// A remembered Websocket address shows its row with the reason it is being tried again while
// nothing listens, then connected by itself once the server is up, in the same row.
TEST_F(RealWindowPanelsTest, TheWebsocketPanelShowsAnAddressComingUpByItself) {
    const uint16_t port = TestHttpServer::closedPort();
    store("wsServers", QString(R"(["ws://127.0.0.1:%1/"])").arg(port));
    start();
    openConnections("Websocket"); // "WebSocket Server" comes first; the client is next
    window_->key("Down");
    EXPECT_TRUE(screenSays({"IP Address", "Reconnecting", "Connection", "Disconnect", "Remove"}))
        << lastRead_.toStdString();

    TestWebSocketServer server(
        {.onOpen = [](int) { return std::vector<std::string>{"hello"}; }, .port = port});
    EXPECT_TRUE(screenSays({"Connected", "last message", "Disconnect", "Remove"}))
        << lastRead_.toStdString();
    window_->key("Escape");
    quit();
}

// A peer that went away and came back turns the header's indicator red, then amber; the
// Health section it opens says when the peer was away and that its events were missed.
TEST_F(RealWindowPanelsTest, TheHealthSectionTellsWhenAPeerWasAway) {
    const uint16_t port = TestHttpServer::closedPort();
    store("wsServers", QString(R"(["ws://127.0.0.1:%1/"])").arg(port));
    auto peer = std::make_unique<TestWebSocketServer>(TestWebSocketServer::Options{.port = port});
    start();
    auto indicatorTurns = [&](const QColor& colour) {
        QDeadlineTimer deadline(20000);
        while (whereShown(colour).isEmpty()) {
            if (deadline.hasExpired()) return false;
            QThread::msleep(200);
        }
        return true;
    };
    ASSERT_TRUE(indicatorTurns(kHealthGood)) << "the connection never came up";
    peer.reset();
    ASSERT_TRUE(indicatorTurns(kHealthTrouble)) << "the peer's going was not shown";
    peer = std::make_unique<TestWebSocketServer>(TestWebSocketServer::Options{.port = port});
    ASSERT_TRUE(indicatorTurns(kHealthWarning)) << "the peer's return was not shown";

    window_->click(whereShown(kHealthWarning).center());
    ASSERT_TRUE(window_->waitForDialog()) << "the Health section did not open";
    EXPECT_TRUE(screenSays({"Connections", "Connected", "away", "events", "Failed", "hour"}))
        << lastRead_.toStdString();
    QDir().mkpath(OUTPUT_DIR);
    window_->grabScreen().save(QString(OUTPUT_DIR) + "/health.png");
    window_->key("Escape");
    quit();
}

// Rehearsing in the window: the header turns purple under a banner, an event simulated from
// the node's menu runs, and the node that would send says so in Print Output instead.
TEST_F(RealWindowPanelsTest, ASimulatedEventInARehearsalSaysWhatItWouldHaveDone) {
    store("project", QString::fromUtf8(fixture("rehearsal.json")));
    start();
    const std::optional<QPoint> rehearse = whereScreenSays("Rehearse");
    ASSERT_TRUE(rehearse) << "no Rehearse button: " << lastRead_.toStdString();
    window_->click(*rehearse);
    EXPECT_TRUE(screenSays({"Rehearsing", "nothing", "reaches"})) << lastRead_.toStdString();
    EXPECT_FALSE(whereShown(kRehearsalColour).isEmpty()) << "the header is not purple";

    const QRect header = whereShown(kEventHeader);
    ASSERT_FALSE(header.isEmpty()) << "the event node is not on the screen";
    ASSERT_TRUE(chooseFromMenu(header.center(), "Simulate",
                               [&] { return window_->waitForDialog({}, 8000) != 0; }))
        << "the Simulate form did not open: " << lastRead_.toStdString();
    EXPECT_TRUE(screenSays({"outputs", "Port", "Client", "Data"})) << lastRead_.toStdString();
    window_->key("Return");
    EXPECT_TRUE(screenSays({"Rehearsal:", "would", "WSS", "overlay"})) << lastRead_.toStdString();
    QDir().mkpath(OUTPUT_DIR);
    window_->grabScreen().save(QString(OUTPUT_DIR) + "/rehearsal.png");
    quit();
}

// A scenario kept like code: events recorded while the graphs hear them, played in a
// rehearsal, and what the play would have done saved as the expected actions.
TEST_F(RealWindowPanelsTest, AScenarioIsRecordedPlayedAndItsActionsKept) {
    store("project", QString::fromUtf8(fixture("rehearsal.json")));
    const uint16_t port = TestHttpServer::closedPort();
    store("wsPorts", QString("[%1]").arg(port)); // where "Text In" hears its clients
    start();
    const QString scenario = data_.filePath("heard.jsonl"), expected = data_.filePath("kept.jsonl");
    auto lines = [](const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).trimmed()
                                              : QString();
    };
    const std::optional<QPoint> scenarios = whereScreenSays("Scenarios");
    ASSERT_TRUE(scenarios) << "no Scenarios button: " << lastRead_.toStdString();
    unsigned long fileDialog = 0;
    auto choose = [&](const QString& entry) {
        return chooseFromMenu(
            *scenarios, entry, [&] { return (fileDialog = window_->waitForDialog({}, 8000)) != 0; },
            1);
    };

    ASSERT_TRUE(choose("Record")) << "no file dialog for the recording";
    ASSERT_TRUE(answerFileDialog(scenario, [&] {
        return window_->waitForDialog({fileDialog}, 2000) != 0;
    })) << "no question for how long";
    // The minutes offered; the recording makes its file as it begins.
    bool recording = false;
    for (int attempt = 0; attempt < 3 && !recording; ++attempt) {
        window_->key("Return");
        recording = waitFor([&] { return QFile::exists(scenario); }, 4000);
    }
    ASSERT_TRUE(recording) << "the recording did not begin";
    // A client of the WebSocket Server says something: the run it starts is written down as
    // it ends.
    QWebSocket client;
    client.open(QUrl(QString("ws://127.0.0.1:%1/").arg(port)));
    ASSERT_TRUE(waitFor([&] { return client.state() == QAbstractSocket::ConnectedState; }, 15000));
    client.sendTextMessage("the viewer's text");
    ASSERT_TRUE(waitFor([&] { return !lines(scenario).isEmpty(); }, 15000))
        << "the recording kept nothing";
    // While it records the header says so, in red.
    auto recordingShown = [&] { return !whereShown(QColor(248, 113, 113)).isEmpty(); };
    EXPECT_TRUE(waitFor(recordingShown)) << "the header does not say it records";
    // Stopped from the keyboard: its entry is the menu's first.
    bool stopped = false;
    for (int attempt = 0; attempt < 3 && !stopped; ++attempt) {
        window_->click(*scenarios);
        if (!whereScreenSays("Stop", 8000)) continue;
        window_->key("Down");
        window_->key("Return");
        stopped = waitFor([&] { return !recordingShown(); }, 8000);
    }
    ASSERT_TRUE(stopped) << "the recording goes on";
    EXPECT_TRUE(lines(scenario).contains(R"("graph":"Main","event":"Text In")") &&
                lines(scenario).contains("the viewer's text"))
        << lines(scenario).toStdString();

    ASSERT_TRUE(choose("Play")) << "no file dialog to play from";
    ASSERT_TRUE(answerFileDialog(scenario, [&] {
        return waitFor([&] { return !whereShown(kRehearsalColour).isEmpty(); }, 2000);
    })) << "the play is not a rehearsal";
    // Saving is offered once the play is over.
    ASSERT_TRUE(choose("Save")) << "no file dialog for the expected actions";
    ASSERT_TRUE(answerFileDialog(expected, [&] { return QFile::exists(expected); }));
    EXPECT_TRUE(lines(expected).contains(R"("action":"WSS Emit")"))
        << lines(expected).toStdString();
    QDir().mkpath(OUTPUT_DIR);
    window_->grabScreen().save(QString(OUTPUT_DIR) + "/scenario.png");
    quit();
}

// The Help section follows the selection: what the selected node does, from its schema.
TEST_F(RealWindowPanelsTest, TheHelpSectionSaysWhatTheSelectedNodeDoes) {
    startOnFieldsFixture(); // Format String selected
    EXPECT_TRUE(screenSays({"Help", "Fills", "template"})) << lastRead_.toStdString();
    window_->click(onCanvas(kFirstPrintHeader));
    window_->settle();
    EXPECT_TRUE(screenSays({"Help", "checking"})) << lastRead_.toStdString();
    EXPECT_FALSE(lastRead_.contains("template")) << "the help of the node selected before";
}

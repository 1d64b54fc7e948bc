// The real application in a real X window, driven with real X input events: what a new user
// meets in the settings panels and on nodes that need a resource.

#include "RealWindowFixture.h"
#include "TestHttpServer.h"

#include <QStandardPaths>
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
           {"DBUS_SESSION_BUS_ADDRESS", ""}});
    openConnections("Twitch");
    EXPECT_TRUE(screenSays({"Failed to get credentials"})) << lastRead_.toStdString();
    window_->key("Escape");
    window_->settle();

    window_->click(kLogInButton);
    XWindowDriver dialog(*server_);
    ASSERT_TRUE(dialog.findWindow("Browser Log In", 10000)) << "no login dialog";
    ASSERT_TRUE(postAccountToken(tokenPort, "good-token"))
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

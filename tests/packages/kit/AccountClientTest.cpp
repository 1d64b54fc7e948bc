#include "packages/kit/AccountClient.h"

#include "EventLoop.h"
#include "FinishTask.h"
#include "LogCapture.h"
#include "TestHttpServer.h"
#include "apps/common/EmbeddedHost.h"
#include "core/engine/ExecutionContext.h"
#include "core/services/KeyValueStore.h"
#include "packages/kit/SecretStore.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <mutex>

using namespace lattiscope;
using namespace lattiscope::testing;

namespace {

constexpr int64_t kIssuedAtMs = 1'700'000'000'000;

// The account service on loopback: one Twitch credential issued at kIssuedAtMs for an hour.
struct AccountClientTest : ::testing::Test {
    std::mutex mutex;
    std::vector<TestHttpServer::Exchange> seen;
    int credentialsStatus = 200;
    int refreshStatus = 200;
    TestHttpServer service{[this](const TestHttpServer::Exchange& e)
                               -> std::optional<TestHttpServer::Reply> {
        std::lock_guard lock(mutex);
        seen.push_back(e);
        auto credential = [](int64_t issuedAt) {
            return R"({"provider":"twitch","id":"123","displayName":"Streamer","token":)"
                   R"({"access_token":"tok-)" +
                   std::to_string(issuedAt) +
                   R"(","expires_in":3600,"refresh_token":"r",)"
                   R"("token_type":"bearer","issuedAt":)" +
                   std::to_string(issuedAt) + "}}";
        };
        if (e.target == "/api/credentials")
            return TestHttpServer::Reply{credentialsStatus, "[" + credential(kIssuedAtMs) + "]"};
        if (e.target == "/api/credentials/twitch/123/refresh")
            return TestHttpServer::Reply{refreshStatus, credential(kIssuedAtMs + 1)};
        if (e.target == "/api/user") return TestHttpServer::Reply{200, "null"};
        if (e.target == "/auth/twitch/refresh")
            return TestHttpServer::Reply{200, R"({"access_token":"fresh","expires_in":3600})"};
        return std::nullopt;
    }};
    QTemporaryDir folder;
    KeyValueStore store{folder.path()};
    SecretStore secrets{std::make_unique<StoreSecretBackend>(&store), nullptr};
    EmbeddedHost host;
    int64_t nowMs = kIssuedAtMs;
    AccountClient client{host.fetch(), &host.bridge(), &secrets,
                         QString::fromStdString(service.url("")), [this] { return nowMs; }};

    std::vector<std::string> targets() {
        std::lock_guard lock(mutex);
        std::vector<std::string> all;
        for (const auto& e : seen)
            all.push_back(e.target);
        seen.clear();
        return all;
    }
};

} // namespace

TEST_F(AccountClientTest, TheTokenGoesOnlyIntoTheAuthorizationHeader) {
    ASSERT_TRUE(
        std::holds_alternative<std::vector<CredentialRecord>>(finish(client.getCredentials())));
    client.setToken("secret-token");
    EXPECT_EQ(store.get("lt-auth-token"), QString(R"("secret-token")"));
    finish(client.getCredentials());
    std::lock_guard lock(mutex);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_FALSE(seen[0].header("authorization"));
    EXPECT_EQ(seen[1].header("authorization"), "Bearer secret-token");
}

// A credential is handed out unchanged only while it has more than five minutes left.
TEST_F(AccountClientTest, ExpiredCredentialsAreRefreshedFirst) {
    struct Case {
        int64_t nowMs;
        int64_t issuedAtMs; // of the credential handed out
        std::vector<std::string> requests;
    };
    const std::vector<std::string> listOnly = {"/api/credentials"};
    const std::vector<std::string> listAndRefresh = {"/api/credentials",
                                                     "/api/credentials/twitch/123/refresh"};
    const Case cases[] = {
        {kIssuedAtMs + 10 * 60 * 1000, kIssuedAtMs, listOnly},
        {kIssuedAtMs + 54 * 60 * 1000, kIssuedAtMs, listOnly},
        {kIssuedAtMs + 56 * 60 * 1000, kIssuedAtMs + 1, listAndRefresh},
        {kIssuedAtMs + 6 * 3600 * 1000, kIssuedAtMs + 1, listAndRefresh},
    };
    for (const auto& c : cases) {
        nowMs = c.nowMs;
        auto got = finish(client.getCredential("twitch", "123"));
        auto* credential = std::get_if<std::optional<CredentialRecord>>(&got);
        ASSERT_TRUE(credential && *credential) << c.nowMs;
        EXPECT_EQ((*credential)->issuedAtMs, c.issuedAtMs);
        EXPECT_EQ((*credential)->displayName, "Streamer");
        EXPECT_EQ(targets(), c.requests);
    }
    auto absent = finish(client.getCredential("twitch", "999"));
    EXPECT_FALSE(std::get<std::optional<CredentialRecord>>(absent));
    EXPECT_EQ(targets(), listOnly); // no refresh for a credential the account does not have
}

TEST_F(AccountClientTest, FailuresSayWhatFailedAndNeverShowTheToken) {
    client.setToken("secret-token");
    refreshStatus = 500;
    nowMs = kIssuedAtMs + 2 * 3600 * 1000;
    auto refresh = finish(client.getCredential("twitch", "123"));
    EXPECT_EQ(std::get<QString>(refresh), "Failed to refresh credential twitch:123");
    credentialsStatus = 503;
    EXPECT_EQ(std::get<QString>(finish(client.getCredentials())), "Failed to get credentials");
    EXPECT_FALSE(std::get<std::optional<AccountUser>>(finish(client.getUser()))); // null user

    AccountClient unreachable{host.fetch(), &host.bridge(), &secrets,
                              QString("http://127.0.0.1:%1").arg(TestHttpServer::closedPort())};
    QString error;
    QStringList log = captureLog([&] {
        error = std::get<QString>(finish(unreachable.getCredentials()));
        waitFor([] { return false; }, 100);
    });
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(error.contains("secret-token"));
    for (const QString& line : log)
        EXPECT_FALSE(line.contains("secret-token")) << line.toStdString();
}

TEST_F(AccountClientTest, WithoutATokenThereIsNoUserToAskFor) {
    EXPECT_FALSE(std::get<std::optional<AccountUser>>(finish(client.getUser())));
    EXPECT_TRUE(targets().empty());
    client.setToken(std::nullopt);
    EXPECT_FALSE(store.get("lt-auth-token"));
}

TEST_F(AccountClientTest, AProviderTokenIsRefreshedThroughTheServicesOAuthRoute) {
    nowMs = 1'700'000'000'500;
    auto answer = finish(client.refresh("twitch", "refresh-me"));
    auto* token = std::get_if<boost::json::value>(&answer);
    ASSERT_TRUE(token);
    EXPECT_EQ(token->at("access_token"), "fresh");
    EXPECT_EQ(token->at("issued_at").to_number<double>(), 1'700'000'000.5);
    std::lock_guard lock(mutex);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, "POST");
    EXPECT_EQ(seen[0].header("content-type"), "application/json");
    EXPECT_EQ(seen[0].body, R"({"refreshToken":"refresh-me"})");
}

/*
 * Tests HelixClient against the FakeTwitch service. Each fixture links account 1001 in the fake,
 * reads its credential back through AccountClient, whose SecretStore keeps secrets in a
 * KeyValueStore under a temporary directory, and then sends Helix routes. Each call ends as either
 * an Answer or an error string, and the tests check that outcome along with the requests the fake
 * recorded. Replies queued with script are used before the fake's own answer, and takeCalls drains
 * the recorded requests. The file ends with a table test of wholeField over the inputs from
 * badNumbers.
 */
#include "packages/twitch/HelixClient.h"

#include "BadNumbers.h"
#include "FakeTwitch.h"
#include "FinishTask.h"
#include "apps/common/EmbeddedHost.h"
#include "core/services/KeyValueStore.h"
#include "core/values/Error.h"
#include "packages/kit/SecretStore.h"
#include "packages/twitch/HelixAnswer.h"
#include "packages/twitch/twitch.h"

#include <QTemporaryDir>
#include <boost/json/object.hpp>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <gtest/gtest.h>
#include <map>

using namespace lattiscope;
using namespace lattiscope::testing;

namespace json = boost::json;

namespace {

using Answer = std::optional<json::value>;

// Members are built in declaration order, and each one uses an earlier one: store needs dir,
// secrets needs store, account needs secrets, and helix needs account. Reordering them would hand
// a constructor an object that is not built yet.
struct HelixClientTest : ::testing::Test {
    FakeTwitch twitch{twitchClientId().toStdString()};
    EmbeddedHost host;
    QTemporaryDir dir;
    KeyValueStore store{dir.path()};
    SecretStore secrets{std::make_unique<StoreSecretBackend>(&store), nullptr};
    AccountClient account{host.fetch(), &host.bridge(), &secrets,
                          QString::fromStdString(twitch.accountUrl())};
    HelixClient helix{host.fetch(), &account, QString::fromStdString(twitch.helixUrl()),
                      twitchClientId()};

    // Linking in the constructor makes credential 1001 available to every test before its first
    // call.
    HelixClientTest() { twitch.link({"1001", "streamer", "Streamer"}); }

    // When the credential is missing or the lookup failed, this records a test failure and returns
    // an empty record, so the test goes on to a clear mismatch instead of crashing.
    CredentialRecord credential() {
        auto got = finish(account.getCredential("twitch", "1001"));
        auto* found = std::get_if<std::optional<CredentialRecord>>(&got);
        EXPECT_TRUE(found && *found);
        return found && *found ? **found : CredentialRecord{};
    }
    // Routes are written as "METHOD /path". Each call fetches the current credential again and
    // runs the task to completion with finish.
    std::variant<Answer, QString> call(const QString& route, HelixRequest request = {}) {
        return finish(helix.call(route, credential(), std::move(request)));
    }
};

TEST_F(HelixClientTest, SendsTheClientIdTheTokenAndTheQueryAndBodyAsGiven) {
    json::value body = json::object{{"message", "hi & bye"}, {"color", "blue"}};
    // The query is a list of pairs, and the test expects its order to reach the fake unchanged.
    // The body text with "&" must also arrive exactly as given.
    auto answer = call("POST /chat/announcements",
                       {{{"broadcaster_id", "1001"}, {"moderator_id", "1001"}}, body});
    ASSERT_TRUE(std::holds_alternative<Answer>(answer)) << std::get<QString>(answer).toStdString();
    auto calls = twitch.takeCalls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].route(), "POST /chat/announcements");
    EXPECT_EQ(calls[0].query, (std::vector<std::pair<std::string, std::string>>{
                                  {"broadcaster_id", "1001"}, {"moderator_id", "1001"}}));
    EXPECT_EQ(calls[0].body, body);
    EXPECT_EQ(calls[0].authorization, "Bearer " + twitch.tokenOf("1001"));
}

// With no script, the fake's own answer to this DELETE is expected to come back as nullopt. The
// scripted 200 comes back as parsed JSON.
TEST_F(HelixClientTest, A204GivesNothingAndA200ItsJson) {
    EXPECT_EQ(std::get<Answer>(call("DELETE /moderation/moderators",
                                    {{{"broadcaster_id", "1001"}, {"user_id", "7"}}})),
              std::nullopt);
    twitch.script("GET /users", {200, R"({"data":[{"id":"7"}]})"});
    Answer users = std::get<Answer>(call("GET /users", {{{"id", "7"}}}));
    ASSERT_TRUE(users);
    EXPECT_EQ(json::serialize(*users), R"({"data":[{"id":"7"}]})");
}

// The delay of 300 keeps the refresh pending, so both requests get their 401 while one refresh is
// outstanding.
TEST_F(HelixClientTest, RequestsThatMeetA401TogetherShareOneRefreshAndAreResentWithTheNewToken) {
    CredentialRecord old = credential();
    twitch.expire("1001"); // the token the client holds is dead now
    twitch.setRefreshDelay(300);
    // This discards the calls recorded so far, so the count of four below covers only the two
    // requests.
    twitch.takeCalls();
    // The coroutines write into first and second by reference. waitFor does not return until both
    // are set, so the references outlive the writes.
    std::optional<std::variant<Answer, QString>> first, second;
    auto route = QString("GET /users");
    spawnDetached([](HelixClient& h, QString r, CredentialRecord c,
                     std::optional<std::variant<Answer, QString>>& out) -> Task<void> {
        out = co_await h.call(r, c);
    }(helix, route, old, first));
    spawnDetached([](HelixClient& h, QString r, CredentialRecord c,
                     std::optional<std::variant<Answer, QString>>& out) -> Task<void> {
        out = co_await h.call(r, c);
    }(helix, route, old, second));
    ASSERT_TRUE(waitFor([&] { return first && second; }));
    EXPECT_TRUE(std::holds_alternative<Answer>(*first));
    EXPECT_TRUE(std::holds_alternative<Answer>(*second));
    EXPECT_EQ(twitch.refreshes(), 1);
    auto calls = twitch.takeCalls();
    // Four calls are two rejected first attempts plus two resends. Indexes 2 and 3 are the
    // resends, and they must carry the refreshed token.
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[2].authorization, "Bearer " + twitch.tokenOf("1001"));
    EXPECT_EQ(calls[3].authorization, "Bearer " + twitch.tokenOf("1001"));
}

// Only one refresh is allowed, so a 401 after it ends the request. The message is built from the
// route, the status, the error and message fields, and must contain no token text.
TEST_F(HelixClientTest, ASecond401FailsWithTwitchsMessageAndNoToken) {
    CredentialRecord old = credential();
    twitch.expire("1001");
    twitch.script("GET /users", {401, R"({"error":"Unauthorized","status":401,)"
                                      R"("message":"Missing scope: user:read:email"})"});
    auto route = QString("GET /users");
    auto failed = finish(helix.call(route, old));
    ASSERT_TRUE(std::holds_alternative<QString>(failed));
    QString message = std::get<QString>(failed);
    EXPECT_EQ(message, "Twitch refused GET /users (401 Unauthorized): Missing scope: "
                       "user:read:email");
    EXPECT_FALSE(message.contains("tok-"));
    EXPECT_EQ(twitch.refreshes(), 1);
}

// Once the account is unlinked the refresh cannot succeed. The error names the credential as
// provider:account.
TEST_F(HelixClientTest, AFailedRefreshFailsTheRequest) {
    CredentialRecord old = credential();
    twitch.unlink("1001"); // the account service no longer has the credential
    auto route = QString("GET /users");
    auto failed = finish(helix.call(route, old));
    ASSERT_TRUE(std::holds_alternative<QString>(failed));
    EXPECT_EQ(std::get<QString>(failed), "Failed to refresh credential twitch:1001");
}

// One queued 429 followed by the fake's answer takes 1 + 1 calls and succeeds. Two queued 429s
// fail with the second one, so a 429 is retried only once.
TEST_F(HelixClientTest, A429WaitsForTheBucketAndRetriesOnce) {
    const std::string busy = R"({"error":"Too Many Requests","status":429,"message":"slow down"})";
    twitch.script("GET /users", {429, busy});
    EXPECT_TRUE(std::holds_alternative<Answer>(call("GET /users")));
    EXPECT_EQ(twitch.takeCalls().size(), 1u + 1u);

    twitch.script("GET /users", {429, busy});
    twitch.script("GET /users", {429, busy});
    auto failed = call("GET /users");
    ASSERT_TRUE(std::holds_alternative<QString>(failed));
    EXPECT_EQ(std::get<QString>(failed),
              "Twitch refused GET /users (429 Too Many Requests): slow down");
}

// In each row, calls is the number of requests the fake receives and refreshes is the number of
// refreshes it performs. In the last two rows, a 429 or 5xx that follows a refreshed 401 is still
// retried, which gives 3 calls and 1 refresh.
TEST_F(HelixClientTest, TransientFailuresAreWaitedForAndTriedAgain) {
    const TestHttpServer::Reply failing{500, R"({"error":"Internal Server Error","status":500})"};
    const TestHttpServer::Reply unavailable{503, "<html>gateway</html>"};
    const TestHttpServer::Reply busy{429, R"({"error":"Too Many Requests","status":429})"};
    const TestHttpServer::Reply unauthorized{401, R"({"error":"Unauthorized","status":401})"};
    struct Case {
        const char* why;
        std::vector<TestHttpServer::Reply> replies; // then the stand-in's own answer
        size_t calls;
        int refreshes;
        std::optional<QString> failure;
    } cases[] = {
        {"a 5xx passes", {unavailable}, 2, 0, std::nullopt},
        {"a 5xx stays",
         {failing, failing},
         2,
         0,
         "Twitch refused GET /users (500 Internal Server Error)"},
        {"a 429 after the refresh", {unauthorized, busy}, 3, 1, std::nullopt},
        {"a 5xx after the refresh", {unauthorized, unavailable}, 3, 1, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // The fixture is shared by every row, so refreshes are counted relative to the value
        // before the row.
        int refreshesBefore = twitch.refreshes();
        // This drops earlier calls so the size check covers only this row.
        twitch.takeCalls();
        for (const auto& reply : c.replies)
            twitch.script("GET /users", reply);
        auto outcome = call("GET /users");
        if (c.failure) {
            ASSERT_TRUE(std::holds_alternative<QString>(outcome));
            EXPECT_EQ(std::get<QString>(outcome), *c.failure);
        } else {
            EXPECT_TRUE(std::holds_alternative<Answer>(outcome))
                << std::get<QString>(outcome).toStdString();
        }
        EXPECT_EQ(twitch.takeCalls().size(), c.calls);
        EXPECT_EQ(twitch.refreshes() - refreshesBefore, c.refreshes);
    }
}

TEST_F(HelixClientTest, ErrorAnswersFailWithTwitchsMessage) {
    struct Case {
        int status;
        std::string body;
        QString message;
    };
    // When the body is not JSON, the message carries only the status and has no text after it.
    const std::vector<Case> cases{
        {400, R"({"error":"Bad Request","status":400,"message":"user is already banned"})",
         "Twitch refused GET /users (400 Bad Request): user is already banned"},
        {403, R"({"error":"Forbidden","status":403,"message":"not a moderator"})",
         "Twitch refused GET /users (403 Forbidden): not a moderator"},
        // A 5xx is tried once more; the second one fails.
        {503, "<html>gateway</html>", "Twitch refused GET /users (503)"},
    };
    for (const Case& c : cases) {
        twitch.script("GET /users", {c.status, c.body});
        // A 5xx is retried, so two replies must be queued for the failure to reach the caller.
        if (c.status >= 500) twitch.script("GET /users", {c.status, c.body});
        auto failed = call("GET /users");
        ASSERT_TRUE(std::holds_alternative<QString>(failed)) << c.status;
        EXPECT_EQ(std::get<QString>(failed), c.message);
    }
    // A 200 whose body does not parse must fail rather than give an empty Answer.
    twitch.script("GET /users", {200, "{not json"});
    EXPECT_EQ(std::get<QString>(call("GET /users")),
              "Twitch answered GET /users with malformed JSON");
}

// Pointing the client at the account service root makes /redirect answer 302. The test expects
// that status to be a failure whose message carries only the status, with no request sent on to
// the target.
TEST_F(HelixClientTest, ARedirectIsNotFollowedSoTheTokenGoesNowhereElse) {
    // The stand-in's root answers /redirect with 302 to its /echo.
    HelixClient elsewhere{host.fetch(), &account, QString::fromStdString(twitch.accountUrl()),
                          twitchClientId()};
    auto route = QString("GET /redirect");
    auto failed = finish(elsewhere.call(route, credential()));
    ASSERT_TRUE(std::holds_alternative<QString>(failed));
    EXPECT_EQ(std::get<QString>(failed), "Twitch refused GET /redirect (302)");
}

} // namespace

// A Helix number no Int holds fails the node with a message naming the field; a fraction reads
// as its whole part.
TEST(HelixAnswerTest, AWholeFieldIsReadOnlyWhenAnIntHoldsIt) {
    // Inputs from badNumbers that appear in this map must be read as the mapped value, with
    // fractions cut toward zero (-0.5 gives 0). Every other input must throw.
    const std::map<std::string, int64_t> whole{{"0.5", 0}, {"-1", -1}, {"-0.5", 0}};
    for (const std::string& bad : badNumbers()) {
        // The number is spliced into the JSON text as it stands, so boost::json parses the literal
        // exactly as written.
        json::object record = json::parse(R"({"cost":)" + bad + "}").as_object();
        auto read = whole.find(bad);
        if (read != whole.end()) {
            EXPECT_EQ(wholeField(record, "cost"), read->second) << bad;
            continue;
        }
        try {
            wholeField(record, "cost");
            ADD_FAILURE() << bad << " was read";
        } catch (const Error& e) {
            // The message must name the field in quotes, so that the caller can tell which field
            // failed.
            EXPECT_TRUE(e.message().contains("\"cost\"")) << bad;
        }
    }
}

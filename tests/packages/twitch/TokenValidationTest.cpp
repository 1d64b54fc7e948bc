// The hourly check of Twitch tokens, against the stand-in's id service and account service.

#include "ManualSchedule.h"
#include "TestHttpServer.h"
#include "TwitchFixture.h"
#include "packages/kit/AfterSleep.h"

using namespace lattiscope;
using namespace lattiscope::testing;

namespace {

// An address on 127.0.0.1 where nothing listens any more.
std::string closedAddress() {
    TestHttpServer gone;
    return gone.url("");
}

// One way the hour can go: what befalls the token before the check, and what must follow.
struct Row {
    const char* name;
    bool reachable;
    void (FakeTwitch::*fault)(const std::string&); // none: the token stays good
    int refreshes;
    bool expired;
};

void PrintTo(const Row& row, std::ostream* out) {
    *out << row.name;
}

// The package on a hand-moved clock, counting the token checks that have ended.
struct Hourly : TwitchFixture {
    ManualSchedule manual;
    int checks = 0;
    Subscription counting;

    void start(bool reachable) {
        hourly = manual.fn();
        if (!reachable) idUrl = closedAddress();
        registerTwitch();
        counting =
            package->context().validation.checked().connect([this](const QString&) { ++checks; });
        enableAndChoose("1001");
        ASSERT_TRUE(waitFor([&] { return checks == 1; })); // the check on enabling
    }
    // Runs the hourly check and waits for it to end.
    void nextHour() {
        EXPECT_EQ(manual.runDue(), std::vector<int64_t>{3'600'000});
        ASSERT_TRUE(waitFor([&] { return checks == 2; }));
    }
};

struct Checked : Hourly, ::testing::WithParamInterface<Row> {};

TEST_P(Checked, EachHourTheTokenIsCheckedAndARefusedOneRefreshedOnce) {
    const Row& row = GetParam();
    start(row.reachable);
    if (row.reachable) EXPECT_EQ(twitch.validated(), std::vector{twitch.tokenOf("1001")});
    if (row.fault) (twitch.*row.fault)("1001");
    nextHour();

    EXPECT_EQ(twitch.refreshes(), row.refreshes);
    EXPECT_EQ(auth().loginExpired("1001"), row.expired);
    EXPECT_EQ(auth().account("1001") != nullptr, !row.expired);
    if (row.refreshes && !row.expired)
        EXPECT_EQ(auth().account("1001")->credential.accessToken.toStdString(),
                  twitch.tokenOf("1001"));
    EXPECT_EQ(manual.pending(), 1u); // the next hour's check
    if (!row.expired) return;
    Node* node = add("Send Announcement");
    QStringList log = captureLog([&] { EXPECT_TRUE(run(node, {}).empty()); });
    EXPECT_TRUE(log.contains("The Twitch login of Streamer has expired: log in again"))
        << log.join('\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    TokenValidation, Checked,
    ::testing::Values(Row{"ValidToken", true, nullptr, 0, false},
                      Row{"RevokedThenRefreshed", true, &FakeTwitch::expire, 1, false},
                      Row{"RevokedAndRefreshRefused", true, &FakeTwitch::revoke, 1, true},
                      Row{"TwitchUnreachable", false, &FakeTwitch::revoke, 0, false}),
    [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

// The hour's wait stood still while the computer slept: on waking the token is checked at
// once, a revoked one found then, and the next check is an hour after that one.
TEST_F(Hourly, OnWakeTheTokenIsCheckedAtOnce) {
    start(true);
    twitch.revoke("1001");
    computerWoke().emit();
    computerWoke().emit(); // woken twice while the check runs: still one check
    ASSERT_TRUE(waitFor([&] { return checks == 2; }));
    EXPECT_TRUE(auth().loginExpired("1001"));
    EXPECT_EQ(manual.pending(), 1u);
    EXPECT_EQ(manual.waits.back()->delay.count(), 3'600'000);
    QCoreApplication::processEvents();
    EXPECT_EQ(checks, 2);
}

TEST_F(Hourly, DisablingTheAccountStopsItsChecks) {
    start(true);
    auth().disableAccount("1001");
    EXPECT_EQ(manual.pending(), 0u);
}

} // namespace

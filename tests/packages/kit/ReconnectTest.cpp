/*
 * Tests BackoffPolicy, which gives the wait before each retry: it grows by a factor up to a cap,
 * is spread by jitter, and gives up past an optional attempt limit. Tests Reconnector, which turns
 * connection losses into scheduled attempts and reports each phase on a ConnectionStatus.
 * ManualSchedule records every requested wait with its delay and lets the test run or inspect it,
 * so no real time passes. Further tests cover the check after sleep, the real timer schedule and
 * how long a Subscription keeps listening.
 */
#include "packages/kit/Reconnect.h"

#include "EventLoop.h"
#include "ManualSchedule.h"
#include "packages/kit/ConnectionState.h"

#include <gtest/gtest.h>
#include <set>
#include <vector>

using namespace lattiscope;
using namespace std::chrono_literals;

using lattiscope::testing::ManualSchedule;

TEST(Backoff, DelaysGrowByTheFactorUpToTheCapAndStopWhenBounded) {
    // The fields, in order, are first delay, growth factor, cap and attempt limit, with nullopt
    // meaning no limit. A draw of 0.5 is the middle of the jitter, so the delays are exact: 1000,
    // 2000, 4000, then 8000 held to the 5000 cap.
    BackoffPolicy unlimited{1000ms, 2, 5000ms, std::nullopt};
    std::vector<int64_t> delays;
    for (int attempt = 1; attempt <= 6; ++attempt)
        delays.push_back(unlimited.delayBefore(attempt, 0.5)->count());
    EXPECT_EQ(delays, (std::vector<int64_t>{1000, 2000, 4000, 5000, 5000, 5000}));
    // An empty result means give up. The call without a draw uses a random one.
    EXPECT_TRUE(unlimited.delayBefore(10000)); // never gives up

    // Limit 2 at factor 3: attempt 2 waits 500·3 = 1500 ms, and attempt 3 is past the limit, so
    // the result is empty.
    BackoffPolicy bounded{500ms, 3, 60000ms, 2};
    EXPECT_EQ(bounded.delayBefore(2, 0.5)->count(), 1500);
    EXPECT_FALSE(bounded.delayBefore(3));
}

TEST(Backoff, EachWaitIsSpreadWithinItsJitterAndNeverPastTheCap) {
    // The draw moves the delay linearly across ±20 %: attempt 1 at draw 0.25 is 1000·0.9 = 900,
    // and attempt 3 at draw 0.99 is 4000·1.196 = 4784. At 0.999 the result 1199.6 truncates to
    // 1199 ms. Attempt 4 is capped at 5000, spreads only down to 4000, and clips any draw above
    // the middle to 5000.
    const BackoffPolicy policy{1000ms, 2, 5000ms, std::nullopt}; // ±20 %
    struct Case {
        int attempt;
        double draw;
        int64_t ms;
    } cases[] = {
        {1, 0.0, 800},  {1, 0.25, 900},  {1, 0.5, 1000}, {1, 0.999, 1199},
        {2, 0.0, 1600}, {2, 0.75, 2200}, {3, 0.0, 3200}, {3, 0.99, 4784},
        {4, 0.0, 4000}, {4, 0.5, 5000},  {4, 0.9, 5000}, // at the cap: spread only below it
        {1, -1.0, 800}, {1, 2.0, 1200},                  // a draw outside [0, 1) is held to it
    };
    for (const Case& c : cases)
        EXPECT_EQ(policy.delayBefore(c.attempt, c.draw)->count(), c.ms)
            << "attempt " << c.attempt << ", draw " << c.draw;

    BackoffPolicy steady = policy;
    // With jitter 0 even draw 0 gives the unspread delay.
    steady.jitter = 0;
    EXPECT_EQ(steady.delayBefore(1, 0.0)->count(), 1000);

    // Peers retrying after the same blip draw their waits apart.
    std::set<int64_t> drawn;
    // Fifty random draws must all fall within ±20 % of 1000, and at least two must differ.
    for (int peer = 0; peer < 50; ++peer) {
        int64_t ms = policy.delayBefore(1)->count();
        EXPECT_TRUE(ms >= 800 && ms <= 1200) << ms;
        drawn.insert(ms);
    }
    EXPECT_GT(drawn.size(), 1u);
    // While exact is alive, the call without a draw gives the unspread 1000 ms.
    ExactJitter exact;
    EXPECT_EQ(policy.delayBefore(1)->count(), 1000) << "a test's clock keeps waits exact";
}

TEST(Reconnector, RetriesWithBackoffAndStartsAgainAfterASuccess) {
    ManualSchedule clock;
    ConnectionStatus status;
    int attempts = 0;
    // The retry callback only counts attempts. Delays start at 100 ms, double each time and cap at
    // 1000 ms.
    Reconnector reconnector(
        {100ms, 2, 1000ms, std::nullopt}, [&] { ++attempts; }, &status, clock.fn());

    reconnector.connectionLost("connection refused");
    EXPECT_EQ(status.state().phase, ConnectionState::Phase::Reconnecting);
    EXPECT_EQ(describe(status.state()), "Reconnecting (attempt 1): connection refused");
    // runLast runs the most recent wait, which calls the retry callback.
    clock.runLast();
    EXPECT_EQ(attempts, 1);
    reconnector.connectionLost("connection refused");
    clock.runLast();
    reconnector.connectionLost("timed out");
    // Three losses with no success between them give waits of 100, 200 and 400 ms.
    EXPECT_EQ(clock.delays(), (std::vector<int64_t>{100, 200, 400}));

    reconnector.connectionMade();
    EXPECT_TRUE(clock.waits.back()->cancelled) << "a success cancels the waiting attempt";
    EXPECT_EQ(describe(status.state()), "Connected");
    reconnector.connectionLost("dropped");
    // After a success the next loss is attempt 1 again, so its wait is the first delay.
    EXPECT_EQ(clock.delays().back(), 100) << "the count starts again after a success";

    // stop cancels the pending wait, and afterwards waiting() reports false.
    reconnector.stop();
    EXPECT_TRUE(clock.waits.back()->cancelled);
    EXPECT_FALSE(reconnector.waiting());
}

TEST(Reconnector, ABoundedPolicyGivesUpAndSaysWhy) {
    ManualSchedule clock;
    ConnectionStatus status;
    // With a limit of 1, the second loss schedules no new wait and leaves the status Disconnected
    // with the latest reason.
    Reconnector reconnector(
        {10ms, 2, 100ms, 1}, [] {}, &status, clock.fn());
    reconnector.connectionLost("refused");
    clock.runLast();
    reconnector.connectionLost("refused again");
    EXPECT_EQ(clock.waits.size(), 1u);
    EXPECT_EQ(describe(status.state()), "Disconnected: refused again");
}

// What a check after the computer slept does to a connection in each state: one believed up is
// dropped through its owner's path and tried again at once, one waiting tries now, and one the
// user stopped, one that failed for good or one still connecting is left alone.
TEST(Reconnector, ACheckAfterSleepRenewsWhatWasUpOrWaitingAndLeavesTheRest) {
    using Phase = ConnectionState::Phase;
    // before sets up a state, dropped says whether the drop path should be called, and attempts is
    // the expected number of retry calls.
    const struct {
        const char* name;
        std::function<void(ConnectionStatus&, Reconnector&)> before;
        bool dropped;
        int attempts;
    } cases[] = {
        {"connected", [](ConnectionStatus& s, Reconnector&) { s.connected(); }, true, 1},
        {"waiting on its backoff",
         [](ConnectionStatus& s, Reconnector& r) {
             s.connected();
             r.connectionLost("dropped");
         },
         false, 1},
        {"connecting", [](ConnectionStatus& s, Reconnector&) { s.connecting(); }, false, 0},
        {"stopped by the user",
         [](ConnectionStatus& s, Reconnector& r) {
             s.connected();
             r.stop();
             s.stopped();
         },
         false, 0},
        {"failed for good",
         [](ConnectionStatus& s, Reconnector& r) {
             r.stop();
             s.failed("refused token");
         },
         false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ManualSchedule clock;
        ConnectionStatus status;
        status.identify("Peer", "ws://127.0.0.1:1");
        int attempts = 0;
        // Hour-long delays mean no wait runs by itself, so any attempt counted comes from the
        // check. An empty queue at the end shows no hour wait was left pending.
        Reconnector reconnector(
            {1h, 2, 1h, std::nullopt}, [&] { ++attempts; }, &status, clock.fn());
        std::vector<QString> drops;
        // The drop callback hands the loss to the reconnector, as an owner would, so a dropped
        // connection starts an attempt.
        checkNowThrough(status, reconnector, [&](const QString& why) {
            drops.push_back(why);
            reconnector.connectionLost(why); // as owners hand a loss on
        });
        c.before(status, reconnector);
        // This stands in for the check made after the computer wakes.
        ConnectionStatus::checkAllNow();
        EXPECT_EQ(drops.size(), c.dropped ? 1u : 0u);
        EXPECT_EQ(attempts, c.attempts);
        EXPECT_EQ(clock.pending(), 0u) << "nothing left waiting an hour";
        // Once an attempt has run, the status must not still claim Connected.
        if (c.attempts) EXPECT_NE(status.state().phase, Phase::Connected);
    }
}

TEST(Reconnector, TheTimerScheduleRunsOnTheEventLoopAndCanBeCancelled) {
    int runs = 0;
    // The real schedule fires on the event loop. Resetting a Subscription before its wait ends
    // cancels it, so only the first callback runs.
    ScheduleFn schedule = timerSchedule();
    Subscription first = schedule(1ms, [&] { ++runs; });
    Subscription cancelled = schedule(1ms, [&] { runs += 100; });
    cancelled.reset();
    EXPECT_TRUE(lattiscope::testing::waitFor([&] { return runs == 1; }));
    // The extra 20 ms wait gives a wrongly surviving callback the chance to add 100.
    lattiscope::testing::waitFor([] { return false; }, 20);
    EXPECT_EQ(runs, 1);
}

TEST(Subscription, ListeningEndsWithItsOwner) {
    Signal<int> signal;
    int seen = 0;
    {
        // Moving the Subscription keeps the connection, so seen is 1+2 = 3. Once moved goes out of
        // scope the 4 is not seen and the signal has no listeners.
        Subscription listening(signal.connect([&](int v) { seen += v; }));
        signal.emit(1);
        Subscription moved = std::move(listening);
        signal.emit(2);
    }
    signal.emit(4);
    EXPECT_EQ(seen, 3);
    EXPECT_TRUE(signal.empty());
}

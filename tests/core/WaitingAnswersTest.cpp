/*
 * Tests a table that pairs each sent request id with a waiting coroutine and hands it the answer,
 * a refusal or a failure exactly once. The fixture builds the table on a manually driven clock;
 * `start` registers an id with `expect` and detaches a coroutine that writes the value or the
 * error message into `ended`. `settled` then runs the event loop until those branches have
 * finished. Each test drives the table through `complete`, `refuse`, `failAll`, the clock or its
 * own destruction. It then checks what the waiters received, what is left in the table, the timers
 * still pending and the log lines for dropped answers.
 */
#include "core/services/WaitingAnswers.h"

#include "EventLoop.h"
#include "LogCapture.h"
#include "ManualSchedule.h"
#include "core/engine/ExecutionContext.h"

#include <boost/json/parse.hpp>
#include <gtest/gtest.h>

using namespace lattiscope;
using namespace lattiscope::testing;
using namespace std::chrono_literals;
namespace json = boost::json;

Q_LOGGING_CATEGORY(lcAnswersTest, "lattiscope.answers-test")

namespace {

// What a waiting branch ended with: its value, or the message of the error it raised.
struct Ended {
    // Set only when the branch resumed with a value; stays empty when it ended with an error.
    std::optional<int> value;
    QString error;
    // A branch counts as finished once either a value or a non-empty error message has been
    // recorded.
    bool done() const { return value || !error.isEmpty(); }
};

struct WaitingAnswersTest : ::testing::Test {
    ManualSchedule clock;
    // Held in an optional so that one test can destroy the table while branches still wait on it.
    // The peer name and the bound of 4 reappear in the expected timeout and overflow messages.
    std::optional<WaitingAnswers<int>> table{
        std::in_place, WaitingAnswers<int>::Options{"OBS", &lcAnswersTest(), clock.fn(), 4}};
    std::map<std::string, Ended> ended;

    // Sends request `id` (as far as the table knows) and waits for its answer in a branch.
    void start(const std::string& id, std::optional<std::chrono::milliseconds> limit = 200ms) {
        // The second argument, the id in quotes, is the text the expected messages quote, as in
        // `did not answer "1" within 200 ms`; a null limit means the test expects no timer for
        // this entry.
        auto answer = table->expect(id, '"' + QString::fromStdString(id) + '"', limit);
        // The completion and the `Ended` reference are passed as coroutine parameters rather than
        // captures, so they live in the coroutine frame after the lambda temporary is gone.
        // `std::map` keeps references valid across inserts, so `ended[id]` stays usable until the
        // map is cleared.
        spawnDetached([](std::shared_ptr<Completion<int>> a, Ended& e) -> Task<void> {
            try {
                // `wait` either yields the delivered value or throws the table's `Error`; the
                // catch turns that into the recorded message.
                e.value = co_await Completion<int>::wait(std::move(a));
            } catch (const Error& error) {
                e.error = error.message();
            }
        }(std::move(answer), ended[id]));
    }
    bool settled(const std::vector<std::string>& ids) {
        // `ended[id]` inserts an unfinished entry for an id not yet started, so waiting on it just
        // runs until `waitFor` gives up and returns false.
        return waitFor([&] {
            return std::all_of(ids.begin(), ids.end(), [&](auto& id) { return ended[id].done(); });
        });
    }
};

} // namespace

TEST_F(WaitingAnswersTest, EachAnswerReachesItsWaiterOnceAndAnythingElseIsDropped) {
    struct Case {
        const char* name;
        // Runs after request "1" was registered with the default 200 ms limit, and must lead the
        // branch to its final state.
        std::function<void(WaitingAnswersTest&)> meanwhile; // after request "1" was sent
        std::optional<int> value;
        QString error;
        // Counted per case, because `LogCapture` is created afresh in each iteration.
        int droppedLines; // debug lines for answers nobody waited for
    } cases[] = {
        {"answered in time", [](auto& t) { EXPECT_TRUE(t.table->complete("1", 7)); }, 7, {}, 0},
        {"refused by the peer",
         [](auto& t) { EXPECT_TRUE(t.table->refuse("1", "ResourceNotFound")); }, std::nullopt,
         "ResourceNotFound", 0},
        {"answered late",
         [](auto& t) {
             // Running the pending waits fires the 200 ms timer and reports its delay, so the
             // entry fails before the late answer arrives.
             EXPECT_EQ(t.clock.runPending(), (std::vector<int64_t>{200}));
             // The entry is already gone, so this answer is refused and logged as one dropped
             // line.
             EXPECT_FALSE(t.table->complete("1", 7));
         },
         std::nullopt, "OBS did not answer \"1\" within 200 ms", 1},
        {"answered twice",
         [](auto& t) {
             EXPECT_TRUE(t.table->complete("1", 7));
             // The second answer and the later refusal each find no entry, which gives the two
             // dropped lines this case expects.
             EXPECT_FALSE(t.table->complete("1", 8));
             EXPECT_FALSE(t.table->refuse("1", "again"));
         },
         7,
         {},
         2},
        {"an unknown id first",
         [](auto& t) {
             // An id nobody waits for returns false and logs once, yet leaves entry "1" in place.
             EXPECT_FALSE(t.table->complete("2", 8));
             EXPECT_TRUE(t.table->waitsFor("1"));
             EXPECT_TRUE(t.table->complete("1", 7));
         },
         7,
         {},
         1},
        {"failed with the connection, then answered",
         [](auto& t) {
             // After `failAll` the table holds nothing, so the later answer counts as the single
             // dropped line.
             t.table->failAll("The OBS connection closed");
             EXPECT_FALSE(t.table->complete("1", 7));
         },
         std::nullopt, "The OBS connection closed", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared only here, after the previous case's branch has settled, so no live coroutine
        // still holds a reference into the map.
        ended.clear();
        LogCapture log;
        start("1");
        c.meanwhile(*this);
        ASSERT_TRUE(settled({"1"}));
        EXPECT_EQ(ended["1"].value, c.value);
        EXPECT_EQ(ended["1"].error, c.error);
        // Whatever way the case ended, the entry and its timer must both be gone, so nothing leaks
        // into the next iteration.
        EXPECT_EQ(table->size(), 0u);
        EXPECT_EQ(clock.pending(), 0u) << "the time limit ends with its entry";
        EXPECT_EQ(log.matching("nothing waits for it").size(), c.droppedLines)
            << log.all().toStdString();
    }
}

// Only JSON whose text is the exact id, either as a string or as a plain non-negative integer,
// should match. Leading zeros or spaces, fractions such as 7.0, signs, other JSON kinds and a
// number too large for the id all fail.
TEST_F(WaitingAnswersTest, AnswerIdsAreTextOrWholeNumbers) {
    struct Case {
        const char* id; // as JSON
        bool matches;
    } cases[] = {
        {R"("7")", true},
        {"7", true},
        {"7.0", false},
        {"7.5", false},
        {R"("07")", false},
        {R"(" 7")", false},
        {"-7", false},
        {"true", false},
        {"null", false},
        {R"({"id":7})", false},
        {"[7]", false},
        {R"("")", false},
        {"18446744073709551615", false},
    };
    // No time limit, so no timer can end the entry while the cases run.
    start("7", std::nullopt);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        json::value id = json::parse(c.id);
        // A match removes the entry, which is why the next line registers "7" again.
        EXPECT_EQ(table->complete(&id, 1), c.matches);
        if (c.matches) start("7", std::nullopt); // waiting again for the next case
    }
    // A null pointer stands for an answer without an id, which must match nothing.
    EXPECT_FALSE(table->complete(static_cast<const json::value*>(nullptr), 1)) << "no id at all";
    // The last case does not match, so the re-registered entry is still waiting.
    EXPECT_TRUE(table->waitsFor("7"));
}

TEST_F(WaitingAnswersTest, ALostConnectionFailsEveryWaiterAtOnceWithOneMessage) {
    start("1");
    start("2", std::nullopt);
    start("3", 5s);
    // A single call must end entries with and without timers alike, and cancel both timers (200 ms
    // and 5 s).
    table->failAll("The OBS connection was lost: no pong");
    EXPECT_EQ(table->size(), 0u);
    EXPECT_EQ(clock.pending(), 0u);
    ASSERT_TRUE(settled({"1", "2", "3"}));
    for (const char* id : {"1", "2", "3"}) {
        EXPECT_EQ(ended[id].error, "The OBS connection was lost: no pong") << id;
        // After the failure the ids are unknown, so late answers are refused.
        EXPECT_FALSE(table->complete(id, 1)) << id;
    }
}

TEST_F(WaitingAnswersTest, EachEntryHasItsOwnTimeLimit) {
    start("short", 200ms);
    start("long", 5s);
    start("unlimited", std::nullopt);
    // Only limited entries get a timer, and the test expects them in registration order, which is
    // why `waits[0]` below is the 200 ms one.
    EXPECT_EQ(clock.delays(), (std::vector<int64_t>{200, 5000}));
    clock.waits[0]->run();
    ASSERT_TRUE(settled({"short"}));
    EXPECT_EQ(ended["short"].error, "OBS did not answer \"short\" within 200 ms");
    EXPECT_FALSE(ended["long"].done());
    EXPECT_TRUE(table->complete("long", 2));
    EXPECT_TRUE(table->complete("unlimited", 3));
    ASSERT_TRUE(settled({"long", "unlimited"}));
    EXPECT_EQ(ended["long"].value, 2);
    EXPECT_EQ(ended["unlimited"].value, 3);
}

TEST_F(WaitingAnswersTest, RequestsPastTheBoundOrWithAWaitingIdAreRefusedBeforeSending) {
    // Fills the table to its bound of 4.
    for (const char* id : {"1", "2", "3", "4"})
        start(id);
    try {
        // The fifth `expect` must throw before anything is registered, and the message names the
        // bound.
        table->expect("5", "\"5\"", 200ms);
        ADD_FAILURE() << "a fifth request was taken";
    } catch (const Error& e) {
        EXPECT_EQ(e.message(), "Too many requests are waiting for OBS (4): \"5\" was not sent");
    }
    // Answering "4" frees one slot.
    EXPECT_TRUE(table->complete("4", 4));
    // A duplicate id is refused even though a slot is free.
    EXPECT_THROW(table->expect("1", "\"1\"", 200ms), Error) << "the id already waits";
    start("5");
    // The entries left are 1, 2, 3 and 5.
    EXPECT_EQ(table->size(), 4u);
    EXPECT_FALSE(ended["1"].done()) << "the refused duplicate left the waiting one alone";
}

// Nothing can answer once the table is gone: its waiters end without resuming, with what
// their frames hold.
TEST_F(WaitingAnswersTest, WaitersEndWithTheTable) {
    start("1");
    start("2", std::nullopt);
    // Destroying the table must cancel its timers and leave the branches suspended; the processed
    // events show that none resumes afterwards.
    table.reset();
    EXPECT_EQ(clock.pending(), 0u);
    QCoreApplication::processEvents();
    EXPECT_FALSE(ended["1"].done() || ended["2"].done());
}

#include "core/engine/Completion.h"

#include "EventLoop.h"
#include "core/engine/ExecutionContext.h"

#include <gtest/gtest.h>

using namespace lattiscope;
using namespace lattiscope::testing;

namespace {

using Answer = Completion<int>;

// What a branch ended with: its value, or the message of the error it raised.
struct Ended {
    std::optional<int> value;
    QString error;
    bool done() const { return value || !error.isEmpty(); }
};

// Waits one frame below the branch's top, so ending the branch destroys a chain of frames;
// `held` lives in the top frame, and is let go of only when the branch ends or is destroyed.
Task<int> waitBelow(std::shared_ptr<Answer> answer) {
    co_return co_await Answer::wait(std::move(answer));
}
void startBranch(std::shared_ptr<Answer> answer, std::shared_ptr<void> held, Ended& ended) {
    spawnDetached([](std::shared_ptr<Answer> a, std::shared_ptr<void>, Ended& e) -> Task<void> {
        try {
            e.value = co_await waitBelow(std::move(a));
        } catch (const Error& error) {
            e.error = error.message();
        }
    }(std::move(answer), std::move(held), ended));
}

} // namespace

TEST(CompletionTest, ABranchWaitingOnWhatNobodyCanCompleteIsDestroyed) {
    auto held = std::make_shared<int>();
    auto answer = std::make_shared<Answer>();
    Ended ended;
    startBranch(answer, held, ended);
    EXPECT_EQ(held.use_count(), 2);
    answer.reset(); // the one who would answer goes away
    EXPECT_EQ(held.use_count(), 1);
    EXPECT_FALSE(ended.done()); // destroyed, never resumed
}

// A branch holding the only answerer of another branch's wait takes that branch with it.
TEST(CompletionTest, ADestroyedBranchEndsTheBranchesOnlyItCouldAnswer) {
    auto first = std::make_shared<Answer>(), second = std::make_shared<Answer>();
    auto heldBySecond = std::make_shared<int>();
    Ended firstEnded, secondEnded;
    startBranch(second, heldBySecond, secondEnded);
    startBranch(first, std::exchange(second, nullptr), firstEnded);
    first.reset();
    EXPECT_EQ(heldBySecond.use_count(), 1);
    EXPECT_FALSE(firstEnded.done() || secondEnded.done());
}

TEST(CompletionTest, AnAnswerGivenBeforeItsAnswererWentStillArrives) {
    struct Case {
        const char* name;
        std::function<void(Answer&)> answer;
        Ended expected;
    };
    const std::vector<Case> cases = {
        {"value at once", [](Answer& a) { a.complete(7); }, {7, {}}},
        {"failure at once", [](Answer& a) { a.fail("refused"); }, {std::nullopt, "refused"}},
        {"value on the next turn", [](Answer& a) { a.complete(8, Resume::OnNextTurn); }, {8, {}}},
        {"failure on the next turn",
         [](Answer& a) { a.fail("closed", Resume::OnNextTurn); },
         {std::nullopt, "closed"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto answer = std::make_shared<Answer>();
        Ended ended;
        startBranch(answer, nullptr, ended);
        c.answer(*answer);
        answer.reset();
        ASSERT_TRUE(waitFor([&] { return ended.done(); }));
        EXPECT_EQ(ended.value, c.expected.value);
        EXPECT_EQ(ended.error, c.expected.error);
    }
}

TEST(CompletionTest, AnswersGivenBeforeTheWaitAreTakenAtOnce) {
    auto answer = std::make_shared<Answer>();
    answer->complete(3);
    Ended ended;
    startBranch(std::move(answer), nullptr, ended); // the branch holds the only reference
    EXPECT_EQ(ended.value, 3);
}

TEST(CompletionTest, WaitingOnACompletionNobodyElseHoldsFailsAtOnce) {
    Ended ended;
    startBranch(std::make_shared<Answer>(), nullptr, ended);
    EXPECT_EQ(ended.error, "Nothing is left that could answer this request");
}

#include "packages/twitch/ChatSendQueue.h"

#include "ManualSchedule.h"
#include "core/engine/ExecutionContext.h"
#include "core/values/Error.h"

#include <gtest/gtest.h>

using namespace lattiscope;
using namespace lattiscope::testing;

namespace {

// A queue on a hand-moved clock; each line sent is kept, each outcome of `send` too.
struct QueueUnderTest {
    ManualSchedule schedule;
    int64_t now = 0;
    ChatSendQueue queue{schedule.fn(), [this] { return now; }};
    std::vector<QString> wentOut;
    std::vector<QString> outcomes; // "sent" or the failure's message, per line as it ends

    void send(const QString& line) {
        spawnDetached([](QueueUnderTest& self, QString text) -> Task<void> {
            try {
                co_await self.queue.send(text, false);
                self.outcomes.push_back("sent");
            } catch (const Error& e) {
                self.outcomes.push_back(e.message());
            }
        }(*this, line));
    }
    void open() {
        queue.open([this](const QString& line) { wentOut.push_back(line); });
    }
    // Moves the clock and runs the waits pending now (a wait that finds its time not yet come
    // schedules itself again).
    void pass(int64_t ms) {
        now += ms;
        schedule.runDue();
    }
};

} // namespace

// While chat is down a line waits a while for it to come back, not the rest of the stream,
// and only so many lines wait.
TEST(ChatSendQueueTest, LinesWaitForChatABoundedTimeAndInABoundedNumber) {
    {
        SCOPED_TRACE("chat back in time: the line goes");
        QueueUnderTest q;
        q.send("hello");
        q.now += ChatSendQueue::kDownWaitMs - 1;
        q.open();
        EXPECT_EQ(q.wentOut, std::vector<QString>{"hello"});
        EXPECT_EQ(q.outcomes, std::vector<QString>{"sent"});
    }
    {
        SCOPED_TRACE("chat not back: the line fails saying so");
        QueueUnderTest q;
        q.send("hello");
        q.pass(ChatSendQueue::kDownWaitMs);
        ASSERT_EQ(q.outcomes.size(), 1u);
        EXPECT_TRUE(q.outcomes[0].contains("not connected")) << q.outcomes[0].toStdString();
        q.open();
        EXPECT_TRUE(q.wentOut.empty()) << "a line that failed went out later";
    }
    {
        SCOPED_TRACE("a line's time counts from when chat went down, not from when it came");
        QueueUnderTest q;
        q.open();
        q.now = 100'000;
        q.queue.pause();
        q.send("late");
        q.pass(ChatSendQueue::kDownWaitMs - 1);
        EXPECT_TRUE(q.outcomes.empty());
        q.pass(1);
        EXPECT_EQ(q.outcomes.size(), 1u);
    }
    {
        SCOPED_TRACE("past the bound a line is refused at once, the waiting ones stay");
        QueueUnderTest q;
        for (size_t i = 0; i <= ChatSendQueue::kMaxWaiting; ++i)
            q.send(QString::number(i));
        ASSERT_EQ(q.outcomes.size(), 1u);
        EXPECT_TRUE(q.outcomes[0].contains("Too many")) << q.outcomes[0].toStdString();
        EXPECT_EQ(q.queue.refused(), 1);
        q.open();
        EXPECT_EQ(q.wentOut.size(), ChatSendQueue::kLimit) << "the rate limit still holds";
    }
}

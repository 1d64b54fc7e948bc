// The watch that finds a peer which never finishes connecting or stops answering, on a clock
// the test moves: each moment of the clock is one ping interval.

#include "packages/kit/SocketWatch.h"

#include "ManualSchedule.h"

#include <QWebSocket>
#include <gtest/gtest.h>

using namespace lattiscope;
using namespace lattiscope::testing;
using namespace std::chrono_literals;

namespace {

const ConnectionBounds kBounds{10s, 5s, 15s, 10s, {}};

struct Watched {
    ManualSchedule clock;
    QWebSocket socket;
    ConnectionStatus status;
    std::optional<QString> lost;
    SocketWatch watch{socket,  "OBS at ws://127.0.0.1:4455",
                      kBounds, [this](const QString& why) { lost = why; },
                      &status, clock.fn()};

    // Runs the waits that are due now; returns their delays.
    std::vector<int64_t> tick() { return clock.runDue(); }
    void hear() { socket.textMessageReceived("{}"); } // as the socket signals a message
};

} // namespace

TEST(SocketWatch, AHandshakeThatDoesNotEndInTimeIsALoss) {
    Watched w;
    EXPECT_EQ(w.tick(), std::vector<int64_t>{10000});
    EXPECT_EQ(w.lost, "OBS at ws://127.0.0.1:4455 did not finish connecting within 10 s");
    EXPECT_EQ(w.clock.pending(), 0u) << "told once, then quiet";
}

// Which ticks after the handshake hear something, and at which tick the peer counts as gone
// (0: never). Three silent ticks of 5 s make the 15 s of silence.
TEST(SocketWatch, SilenceLongerThanTheBoundIsALossAndAnyMessageKeepsItAlive) {
    struct Case {
        const char* what;
        std::vector<bool> heardBeforeTick;
        int lostAtTick;
    } cases[] = {
        {"silent from the start", {false, false, false, false}, 3},
        {"answers, then freezes", {true, true, false, false, false, false}, 5},
        {"a word now and then is enough", {false, false, true, false, false, true, false}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Watched w;
        w.watch.handshakeDone();
        int lostAt = 0;
        for (size_t i = 0; i < c.heardBeforeTick.size() && !w.lost; ++i) {
            if (c.heardBeforeTick[i]) w.hear();
            EXPECT_EQ(w.tick(), std::vector<int64_t>{5000});
            if (w.lost) lostAt = int(i) + 1;
        }
        EXPECT_EQ(lostAt, c.lostAtTick);
        if (c.lostAtTick) {
            EXPECT_EQ(w.lost,
                      "OBS at ws://127.0.0.1:4455 stopped answering (nothing heard for 15 s)");
        }
    }
}

TEST(SocketWatch, EveryMessageHeardIsNotedOnTheStatus) {
    Watched w;
    w.watch.handshakeDone();
    EXPECT_FALSE(w.status.state().lastMessageAt.isValid());
    w.hear();
    EXPECT_TRUE(w.status.state().lastMessageAt.isValid());
}

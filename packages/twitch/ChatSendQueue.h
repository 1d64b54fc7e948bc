#pragma once

#include "core/engine/Completion.h"
#include "packages/kit/Reconnect.h"

#include <QString>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

namespace lattiscope {

// Chat lines on their way out under Twitch's rate limit: at most 20 lines in any 30 seconds,
// or 100 in channels where the account is broadcaster or moderator, counted over the
// connection. A line over the limit waits its turn, in order. While chat is down a line waits
// at most kDownWaitMs for it to come back, and at most kMaxWaiting lines wait: past either,
// the line fails with why, so the run sending it does not hang for the rest of the stream.
class ChatSendQueue {
public:
    using Clock = std::function<int64_t()>; // milliseconds, only differences count
    using SendFn = std::function<void(const QString& line)>;

    explicit ChatSendQueue(ScheduleFn schedule = timerSchedule(), Clock now = {});

    // Queues the line; completes once it went out, fails when the queue is cleared first.
    Task<void> send(QString line, bool privileged);
    // The connection takes lines through `send` from now on: what the limit allows goes.
    void open(SendFn send);
    // The connection is gone for now: lines wait for the next `open`, a while.
    void pause();
    // The connection is gone for good: every waiting line fails with the reason.
    void clear(const QString& why);
    size_t waiting() const { return waiting_.size(); }

    static constexpr int64_t kWindowMs = 30'000;
    static constexpr size_t kLimit = 20;
    static constexpr size_t kPrivilegedLimit = 100;
    static constexpr int64_t kDownWaitMs = 30'000;
    static constexpr size_t kMaxWaiting = 200;
    // Lines refused because too many waited.
    int64_t refused() const { return refused_; }

private:
    struct Pending {
        QString line;
        bool privileged;
        std::shared_ptr<Completion<bool>> sent;
        int64_t queuedAt = 0;
    };
    void drain();
    // Fails the lines that waited longer than kDownWaitMs for chat to come back.
    void expire();
    void scheduleExpiry();

    ScheduleFn schedule_;
    Clock now_;
    SendFn send_;
    std::deque<Pending> waiting_;
    // When the lines of the last window went out, oldest first.
    std::deque<int64_t> sentAt_;
    Subscription retry_;
    std::optional<int64_t> downSince_; // while paused
    Subscription expiry_;
    int64_t refused_ = 0;
};

} // namespace lattiscope

#pragma once

#include "core/Completion.h"
#include "packages/kit/Reconnect.h"

#include <QString>
#include <deque>
#include <functional>
#include <memory>

namespace lattiscope {

// Chat lines on their way out under Twitch's rate limit: at most 20 lines in any 30 seconds,
// or 100 in channels where the account is broadcaster or moderator, counted over the
// connection. A line over the limit waits its turn, in order; none is dropped.
class ChatSendQueue {
public:
    using Clock = std::function<int64_t()>; // milliseconds, only differences count
    using SendFn = std::function<void(const QString& line)>;

    explicit ChatSendQueue(ScheduleFn schedule = timerSchedule(), Clock now = {});

    // Queues the line; completes once it went out, fails when the queue is cleared first.
    Task<void> send(QString line, bool privileged);
    // The connection takes lines through `send` from now on: what the limit allows goes.
    void open(SendFn send);
    // The connection is gone for now: lines wait for the next `open`.
    void pause();
    // The connection is gone for good: every waiting line fails with the reason.
    void clear(const QString& why);
    size_t waiting() const { return waiting_.size(); }

    static constexpr int64_t kWindowMs = 30'000;
    static constexpr size_t kLimit = 20;
    static constexpr size_t kPrivilegedLimit = 100;

private:
    struct Pending {
        QString line;
        bool privileged;
        std::shared_ptr<Completion<bool>> sent;
    };
    void drain();

    ScheduleFn schedule_;
    Clock now_;
    SendFn send_;
    std::deque<Pending> waiting_;
    // When the lines of the last window went out, oldest first.
    std::deque<int64_t> sentAt_;
    Subscription retry_;
};

} // namespace lattiscope

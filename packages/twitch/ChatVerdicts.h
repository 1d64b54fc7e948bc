#pragma once

#include "core/engine/Completion.h"
#include "core/engine/Task.h"
#include "packages/kit/Reconnect.h"
#include "packages/twitch/IrcMessage.h"

#include <QString>
#include <chrono>
#include <deque>
#include <map>
#include <memory>

namespace lattiscope {

// Twitch's word on each chat line sent, which it never echoes: a USERSTATE carrying the
// line's id accepts it, a NOTICE whose msg-id starts with "msg_" (rate limit, duplicate,
// banned, followers-only …) refuses it. Twitch answers a channel's lines in order, so each
// answer settles the oldest line of that channel still waiting. A line with no answer within
// the time limit fails.
class ChatVerdicts {
public:
    explicit ChatVerdicts(ScheduleFn schedule) : schedule_(std::move(schedule)) {}

    // Waits for the answer to the line just sent to the channel (lower case, no '#').
    Task<void> awaitVerdict(const QString& channel);
    // Reads a line Twitch sent; answers settle their line.
    void heard(const IrcMessage& message);
    // Every waiting line fails with the reason (the connection is gone).
    void clear(const QString& why);

    static constexpr std::chrono::milliseconds kTimeLimit{10'000};

private:
    using Verdict = Completion<bool>;
    struct Waiting {
        std::shared_ptr<Verdict> verdict;
        Subscription timeLimit;
    };
    // The oldest line of the channel waiting, taken off its queue; none when none waits.
    std::shared_ptr<Verdict> takeOldest(const QString& channel);

    ScheduleFn schedule_;
    std::map<QString, std::deque<Waiting>> waiting_;
};

} // namespace lattiscope

#pragma once

#include "core/engine/Completion.h"
#include "core/engine/Schedule.h"

#include <QLoggingCategory>
#include <boost/json/value.hpp>
#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <utility>

namespace lattiscope {

// The request id an answer carries, as text: a string as it stands, a whole number in
// decimal (peers that number their requests echo the number). Anything else names none.
std::optional<std::string> answerIdOf(const boost::json::value* id);

// "OBS did not answer "Sleep" within 200 ms": a request's time limit ran out.
QString unansweredText(const QString& peer, const QString& what, std::chrono::milliseconds limit);
// "Too many requests are waiting for OBS (1024): "Sleep" was not sent"
QString tooManyWaitingText(const QString& peer, const QString& what, size_t bound);
// An answer nobody waits for: late, repeated, unknown or without a usable id.
void logDroppedAnswer(const QLoggingCategory& log, const QString& peer, std::string_view id);

// The requests sent to one peer that wait for its answers, by request id. Each waits until
// its answer comes, its own time limit (if any) runs out, or the connection ends and every
// waiting entry fails at once. An answer nobody waits for (it came after its entry ended, came
// twice, or names no request of ours) is dropped with a debug line. At most `bound` entries
// wait: a request past that is refused before it is sent.
//
// Answers resume their waiter at once, so the caller must not touch itself after handing one
// over; failures resume on the loop's next turn, as they come from timers and closing sockets.
// Entries still waiting when the table goes end their waiters without resuming them (see
// Completion): nothing can answer them any more.
template <typename T> class WaitingAnswers {
public:
    using Answer = Completion<T>;
    static constexpr size_t kDefaultBound = 1024;

    struct Options {
        QString peer; // names the peer in messages: "OBS", "The GoXLR daemon"
        const QLoggingCategory* log = nullptr;
        ScheduleFn schedule = timerSchedule();
        size_t bound = kDefaultBound;
    };

    explicit WaitingAnswers(Options options) : options_(std::move(options)) {}
    WaitingAnswers(const WaitingAnswers&) = delete;
    WaitingAnswers& operator=(const WaitingAnswers&) = delete;

    // Waits for the answer to request `id` (`what` names it in messages), failing once `limit`
    // passes without one. Throws Error when the table is full or `id` already waits.
    std::shared_ptr<Answer> expect(std::string id, const QString& what,
                                   std::optional<std::chrono::milliseconds> limit) {
        if (waiting_.size() >= options_.bound)
            throw Error(tooManyWaitingText(options_.peer, what, options_.bound));
        if (waiting_.contains(id))
            throw Error("Request id " + QString::fromStdString(id) + " is already waiting for " +
                        options_.peer);
        auto answer = std::make_shared<Answer>();
        Subscription timeLimit;
        if (limit)
            timeLimit = options_.schedule(
                *limit, [this, id, failure = unansweredText(options_.peer, what, *limit)] {
                    if (auto answer = take(id)) answer->fail(failure, Resume::OnNextTurn);
                });
        waiting_.emplace(std::move(id), Entry{answer, std::move(timeLimit)});
        return answer;
    }

    // The answer to request `id`; false when nobody waits for it.
    bool complete(std::string_view id, T value) {
        auto answer = take(id);
        if (!answer) return dropped(id);
        answer->complete(std::move(value));
        return true;
    }
    // The peer refused request `id`; false when nobody waits for it.
    bool refuse(std::string_view id, QString failure) {
        auto answer = take(id);
        if (!answer) return dropped(id);
        answer->fail(std::move(failure));
        return true;
    }
    // The same for an id as the peer sent it back.
    bool complete(const boost::json::value* id, T value) {
        auto text = answerIdOf(id);
        return text ? complete(*text, std::move(value)) : dropped("(no usable id)");
    }
    bool refuse(const boost::json::value* id, QString failure) {
        auto text = answerIdOf(id);
        return text ? refuse(*text, std::move(failure)) : dropped("(no usable id)");
    }

    // The connection ended: every waiting entry fails with `why`.
    void failAll(const QString& why) {
        for (auto& [id, entry] : std::exchange(waiting_, {}))
            entry.answer->fail(why, Resume::OnNextTurn);
    }

    bool waitsFor(std::string_view id) const { return waiting_.find(id) != waiting_.end(); }
    size_t size() const { return waiting_.size(); }

private:
    struct Entry {
        std::shared_ptr<Answer> answer;
        Subscription timeLimit;
    };

    // Ends the entry (and its time limit) and hands over its answer; none when nobody waits.
    std::shared_ptr<Answer> take(std::string_view id) {
        auto it = waiting_.find(id);
        if (it == waiting_.end()) return nullptr;
        auto answer = std::move(it->second.answer);
        waiting_.erase(it);
        return answer;
    }
    bool dropped(std::string_view id) const {
        if (options_.log) logDroppedAnswer(*options_.log, options_.peer, id);
        return false;
    }

    Options options_;
    std::map<std::string, Entry, std::less<>> waiting_;
};

} // namespace lattiscope

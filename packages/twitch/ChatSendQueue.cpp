/*
 * Holds outgoing chat lines in arrival order and hands them to the send function given by open,
 * keeping a 30 s sliding record of send times so no line goes while the window already holds its
 * limit. send queues a line and drains unless a retry is already scheduled; drain either sends or
 * schedules itself for when enough old sends age out. pause drops the send function and marks when
 * chat went down, and expire then fails lines that waited too long. clear pauses and fails every
 * line left.
 */
#include "packages/twitch/ChatSendQueue.h"

#include "core/values/Error.h"

#include <algorithm>
#include <chrono>

namespace lattiscope {

namespace {

int64_t steadyMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

} // namespace

// downSince_ starts at construction, so lines queued before the first open count as waiting on a
// down connection and can expire.
ChatSendQueue::ChatSendQueue(ScheduleFn schedule, Clock now)
    : schedule_(std::move(schedule)), now_(now ? std::move(now) : Clock(steadyMs)),
      downSince_(now_()) {} // not connected yet

Task<void> ChatSendQueue::send(QString line, bool privileged) {
    if (waiting_.size() >= kMaxWaiting) {
        ++refused_;
        throw Error(QString("Too many chat messages are waiting to be sent (%1); this one was not "
                            "sent")
                        .arg(kMaxWaiting));
    }
    auto sent = std::make_shared<Completion<bool>>();
    waiting_.push_back({std::move(line), privileged, sent, now_()});
    // A set retry_ means a drain is already due at the window's next free slot, so draining now
    // could send nothing new.
    if (!retry_) drain();
    // One timer serves the oldest line; later lines are checked again each time it fires.
    if (downSince_ && !expiry_) scheduleExpiry();
    // Completes once drain has handed the line to send_, which is not Twitch's confirmation.
    co_await Completion<bool>::wait(std::move(sent));
}

void ChatSendQueue::open(SendFn send) {
    send_ = std::move(send);
    downSince_.reset();
    expiry_.reset();
    drain();
}

void ChatSendQueue::pause() {
    send_ = nullptr;
    retry_.reset();
    // A second pause keeps the earlier start, so repeated pauses do not lengthen a line's allowed
    // wait.
    if (!downSince_) downSince_ = now_();
    if (!waiting_.empty() && !expiry_) scheduleExpiry();
}

void ChatSendQueue::clear(const QString& why) {
    pause();
    expiry_.reset();
    for (Pending& pending : std::exchange(waiting_, {}))
        pending.sent->fail(why);
}

void ChatSendQueue::scheduleExpiry() {
    // The oldest line is the first to run out of time: it waited since it came or since chat
    // went down, whichever is later.
    const int64_t due = std::max(waiting_.front().queuedAt, *downSince_) + kDownWaitMs;
    expiry_ = schedule_(std::chrono::milliseconds(std::max<int64_t>(due - now_(), 0)),
                        [this] { expire(); });
}

void ChatSendQueue::expire() {
    expiry_.reset();
    if (!downSince_) return;
    const int64_t now = now_();
    // Lines sit in arrival order, so the first one still within its time ends the sweep.
    while (!waiting_.empty() &&
           now - std::max(waiting_.front().queuedAt, *downSince_) >= kDownWaitMs) {
        Pending late = std::move(waiting_.front());
        waiting_.pop_front();
        late.sent->fail(QString("Twitch chat is not connected; the message waited %1 s and was "
                                "not sent")
                            .arg(kDownWaitMs / 1000));
    }
    if (!waiting_.empty()) scheduleExpiry();
}

void ChatSendQueue::drain() {
    retry_.reset();
    while (send_ && !waiting_.empty()) {
        const int64_t now = now_();
        while (!sentAt_.empty() && now - sentAt_.front() >= kWindowMs)
            sentAt_.pop_front();
        const size_t limit = waiting_.front().privileged ? kPrivilegedLimit : kLimit;
        if (sentAt_.size() >= limit) {
            // The line may go once enough of the window's lines have aged out of it.
            const int64_t freeAt = sentAt_[sentAt_.size() - limit] + kWindowMs;
            retry_ = schedule_(std::chrono::milliseconds(freeAt - now), [this] { drain(); });
            return;
        }
        Pending next = std::move(waiting_.front());
        waiting_.pop_front();
        sentAt_.push_back(now);
        send_(next.line);
        next.sent->complete(true);
    }
}

} // namespace lattiscope

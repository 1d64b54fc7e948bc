#include "packages/twitch/ChatSendQueue.h"

#include <chrono>

namespace lattiscope {

namespace {

int64_t steadyMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

} // namespace

ChatSendQueue::ChatSendQueue(ScheduleFn schedule, Clock now)
    : schedule_(std::move(schedule)), now_(now ? std::move(now) : Clock(steadyMs)) {}

Task<void> ChatSendQueue::send(QString line, bool privileged) {
    auto sent = std::make_shared<Completion<bool>>();
    waiting_.push_back({std::move(line), privileged, sent});
    if (!retry_) drain();
    co_await Completion<bool>::wait(std::move(sent));
}

void ChatSendQueue::open(SendFn send) {
    send_ = std::move(send);
    drain();
}

void ChatSendQueue::pause() {
    send_ = nullptr;
    retry_.reset();
}

void ChatSendQueue::clear(const QString& why) {
    pause();
    for (Pending& pending : std::exchange(waiting_, {}))
        pending.sent->fail(why);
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

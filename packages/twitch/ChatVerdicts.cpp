/*
 * Keeps, per channel, a first-in-first-out list of completions for chat lines sent, each with its
 * own time limit. awaitVerdict adds one and waits on it; heard settles the oldest of a channel
 * when Twitch answers; the timer or clear fails the rest.
 */
#include "packages/twitch/ChatVerdicts.h"

namespace lattiscope {

Task<void> ChatVerdicts::awaitVerdict(const QString& channel) {
    auto verdict = std::make_shared<Verdict>();
    // The timer holds the verdict only weakly; once takeOldest has settled and released it, the
    // lock fails and the timer does nothing.
    std::weak_ptr<Verdict> weak = verdict;
    Subscription timeLimit = schedule_(kTimeLimit, [this, channel, weak] {
        auto late = weak.lock();
        auto it = waiting_.find(channel);
        if (!late || it == waiting_.end()) return;
        // Removes just this line wherever it sits, keeping the order of the others for later
        // answers.
        std::erase_if(it->second, [&](const Waiting& w) { return w.verdict == late; });
        if (it->second.empty()) waiting_.erase(it);
        late->fail(QString("Twitch did not confirm the chat message within %1 s")
                       .arg(kTimeLimit.count() / 1000));
    });
    waiting_[channel].push_back({verdict, std::move(timeLimit)});
    // Only the verdict is touched after the wait: the client may be gone by then.
    co_await Verdict::wait(std::move(verdict));
}

void ChatVerdicts::heard(const IrcMessage& message) {
    const bool accepted = message.command == "USERSTATE" && message.rawTag("id");
    const std::optional<std::string_view> notice =
        message.command == "NOTICE" ? message.rawTag("msg-id") : std::nullopt;
    const bool refused = notice && notice->starts_with("msg_");
    if (!accepted && !refused) return;
    const std::string_view target = message.param(0);
    if (!target.starts_with('#')) return;
    // The '#' is dropped so the key matches the bare channel name awaitVerdict was given.
    auto verdict = takeOldest(QString::fromUtf8(target.substr(1)));
    if (!verdict) return;
    if (accepted)
        verdict->complete(true);
    else
        verdict->fail("Twitch refused the chat message: " + QString::fromUtf8(message.param(1)));
}

void ChatVerdicts::clear(const QString& why) {
    // The map is emptied before failing anything, so a line queued while failing lands in the new,
    // empty map.
    auto waiting = std::exchange(waiting_, {});
    for (auto& [channel, lines] : waiting)
        for (Waiting& line : lines)
            line.verdict->fail(why);
}

std::shared_ptr<ChatVerdicts::Verdict> ChatVerdicts::takeOldest(const QString& channel) {
    auto it = waiting_.find(channel);
    if (it == waiting_.end()) return nullptr;
    auto verdict = std::move(it->second.front().verdict);
    it->second.pop_front();
    if (it->second.empty()) waiting_.erase(it);
    return verdict;
}

} // namespace lattiscope

/*
 * Keeps one EventSub WebSocket session per account and, each time a session is welcomed, asks
 * Helix to subscribe it to every type in eventSubTypes. connectSocket creates the account's
 * session and its hooks on first use, opens it and waits on an attempt that subscribeAll settles
 * once every type has been tried once; a failure before the welcome, or disconnectSocket, fails it
 * instead. Rate-limited requests wait on timers owned by the session's Round, and dropping the
 * Round on loss or disconnect ends those retries. Accounts auth no longer knows get their sessions
 * closed.
 */
#include "packages/twitch/EventSub.h"

#include "core/engine/Completion.h"
#include "core/engine/ExecutionContext.h"
#include "packages/kit/PackageEnvironment.h"
#include "packages/twitch/HelixClient.h"
#include "packages/twitch/SharedOutcome.h"
#include "packages/twitch/TwitchAuth.h"

#include <boost/json/object.hpp>

namespace lattiscope {

namespace bj = boost::json;

// Each entry is the type and the version sent with its subscription request; the list is built
// once and shared.
const std::vector<EventSubType>& eventSubTypes() {
    // Twitch accepts only version 2 of the follow, channel update and hype train types.
    static const std::vector<EventSubType> all{
        {"channel.update", "2"},
        {"channel.follow", "2"},
        {"channel.ad_break.begin", "1"},
        {"channel.chat.clear", "1"},
        {"channel.chat.notification", "1"},
        {"channel.chat.message_delete", "1"},
        {"channel.chat.clear_user_messages", "1"},
        {"channel.subscribe", "1"},
        {"channel.subscription.end", "1"},
        {"channel.subscription.gift", "1"},
        {"channel.subscription.message", "1"},
        {"channel.cheer", "1"},
        {"channel.raid", "1"},
        {"channel.ban", "1"},
        {"channel.unban", "1"},
        {"channel.moderator.add", "1"},
        {"channel.moderator.remove", "1"},
        {"channel.channel_points_custom_reward.add", "1"},
        {"channel.channel_points_custom_reward.update", "1"},
        {"channel.channel_points_custom_reward.remove", "1"},
        {"channel.channel_points_custom_reward_redemption.add", "1"},
        {"channel.channel_points_custom_reward_redemption.update", "1"},
        {"channel.channel_points_automatic_reward_redemption.add", "1"},
        {"channel.poll.begin", "1"},
        {"channel.poll.progress", "1"},
        {"channel.poll.end", "1"},
        {"channel.prediction.begin", "1"},
        {"channel.prediction.progress", "1"},
        {"channel.prediction.lock", "1"},
        {"channel.prediction.end", "1"},
        {"channel.goal.begin", "1"},
        {"channel.goal.progress", "1"},
        {"channel.goal.end", "1"},
        {"channel.hype_train.begin", "2"},
        {"channel.hype_train.progress", "2"},
        {"channel.hype_train.end", "2"},
        {"channel.shield_mode.begin", "1"},
        {"channel.shield_mode.end", "1"},
        {"channel.shoutout.create", "1"},
        {"channel.shoutout.receive", "1"},
        {"stream.online", "1"},
        {"stream.offline", "1"},
        {"user.whisper.message", "1"},
    };
    return all;
}

// The subscription requests of one welcomed session. Those Twitch rate-limited wait here to be
// sent again; the waits end, and the requests' branches with them, when the session does.
class EventSub::Round {
public:
    explicit Round(ScheduleFn schedule) : schedule_(std::move(schedule)) {}

    // Completes after `delay`; never, ending its waiter, once the round is gone.
    std::shared_ptr<Completion<bool>> after(std::chrono::milliseconds delay) {
        // Each wait gets its own id so a firing timer finds and removes only its own entry.
        const uint64_t id = nextWait_++;
        auto done = std::make_shared<Completion<bool>>();
        Subscription timer = schedule_(delay, [this, id] {
            auto it = waits_.find(id);
            if (it == waits_.end()) return;
            auto due = std::move(it->second.first);
            waits_.erase(it);
            // The waiter resumes on the next turn, outside this callback, so a retry that calls
            // after again does not run inside it.
            due->complete(true, Resume::OnNextTurn);
        });
        waits_.emplace(id, std::pair{done, std::move(timer)});
        return done;
    }

private:
    ScheduleFn schedule_;
    uint64_t nextWait_ = 0;
    std::map<uint64_t, std::pair<std::shared_ptr<Completion<bool>>, Subscription>> waits_;
};

struct EventSub::Account {
    std::unique_ptr<EventSubSession> session;
    // The connection attempt the user started, until its first subscriptions are answered.
    std::shared_ptr<SharedOutcome<bool>> attempt;
    // The current session's subscription requests.
    std::shared_ptr<Round> round;
    Subscription statusChanges, failures, losses;
};

EventSub::EventSub(TwitchAuth& auth, HelixClient& helix, QString address, ScheduleFn schedule)
    : auth_(auth), helix_(helix), address_(std::move(address)), schedule_(std::move(schedule)) {
    // A disabled account's sessions close: Twitch would end them as unused, and they would
    // come back every few seconds with nobody to stop them.
    accountsChanged_ = auth_.changed().connect([this] {
        // disconnectSocket keeps the entry in accounts_, so closing sessions while iterating
        // leaves the loop intact.
        for (const auto& [userId, account] : accounts_)
            if (!auth_.account(userId)) disconnectSocket(userId);
    });
}

EventSub::~EventSub() = default;

Task<void> EventSub::connectSocket(QString userId) {
    // An account auth does not know is skipped without error.
    if (!auth_.account(userId)) co_return;
    std::unique_ptr<Account>& account = accounts_[userId];
    using Phase = ConnectionState::Phase;
    // A session already connecting, connected or reconnecting is left alone, and this call returns
    // at once without waiting on its attempt.
    if (account) {
        const Phase phase = account->session->status().state().phase;
        if (phase == Phase::Connecting || phase == Phase::Connected || phase == Phase::Reconnecting)
            co_return;
    }
    // The session and its hooks are made once per account and reused by every later connect.
    if (!account) {
        account = std::make_unique<Account>();
        account->session = std::make_unique<EventSubSession>(
            address_, [this, userId](const QString& sessionId) { subscribeAll(userId, sessionId); },
            schedule_);
        account->statusChanges = account->session->status().changed().connect(
            [this](const ConnectionState&) { changed_.emit(); });
        account->failures = account->session->failedBeforeWelcome().connect(
            [attempt = &account->attempt](const QString& why) {
                if (*attempt) (*attempt)->fail("EventSub closed before its welcome: " + why);
            });
        account->losses =
            account->session->lost().connect([round = &account->round] { round->reset(); });
    }
    // Each call replaces account->attempt with a fresh outcome, the one the session's callbacks
    // settle or fail.
    auto attempt = std::make_shared<SharedOutcome<bool>>();
    account->attempt = attempt;
    account->session->open();
    co_await SharedOutcome<bool>::wait(std::move(attempt));
}

void EventSub::connectInBackground(const QString& userId) {
    // The caller does not wait; a connection that fails is only logged.
    spawnDetached([](EventSub& eventSub, QString id) -> Task<void> {
        try {
            co_await eventSub.connectSocket(id);
        } catch (const Error& e) {
            qCWarning(packageLog("twitch")).noquote() << "EventSub did not connect:" << e.message();
        }
    }(*this, userId));
}

void EventSub::disconnectSocket(const QString& userId) {
    auto it = accounts_.find(userId);
    if (it == accounts_.end()) return;
    // The entry and its session stay, so a later connectSocket reopens the same session.
    if (it->second->attempt) it->second->attempt->fail("EventSub was disconnected");
    it->second->round.reset();
    it->second->session->close();
}

EventSubSession* EventSub::liveSession(const QString& userId) const {
    auto it = accounts_.find(userId);
    // Null for an unknown account or a session that is not live.
    return it != accounts_.end() && it->second->session->live() ? it->second->session.get()
                                                                : nullptr;
}

ConnectionStatus* EventSub::status(const QString& userId) const {
    auto it = accounts_.find(userId);
    return it == accounts_.end() ? nullptr : &it->second->session->status();
}

void EventSub::subscribeAll(const QString& userId, const QString& sessionId) {
    const TwitchAccount* account = auth_.account(userId);
    auto it = accounts_.find(userId);
    if (it == accounts_.end()) return;
    auto attempt = it->second->attempt;
    // The account was removed from auth before the welcome: the attempt is answered as done and
    // nothing is subscribed.
    if (!account) {
        if (attempt) attempt->settle(true);
        return;
    }
    // Every type at once; a refusal (a scope the account lacks) leaves the others in force.
    // The attempt is answered once every type was tried; rate-limited ones go on trying.
    auto round = std::make_shared<Round>(schedule_);
    it->second->round = round;
    // Counts types whose first try has not yet finished, shared by every request of this round.
    auto left = std::make_shared<size_t>(eventSubTypes().size());
    const bj::string id(userId.toStdString());
    for (const EventSubType& type : eventSubTypes()) {
        HelixRequest request;
        // The same condition, the account's id under each of the four keys, goes with every type.
        request.body =
            bj::object{{"type", type.type},
                       {"version", type.version},
                       {"condition", bj::object{{"broadcaster_user_id", id},
                                                {"moderator_user_id", id},
                                                {"to_broadcaster_user_id", id},
                                                {"user_id", id}}},
                       {"transport", bj::object{{"method", "websocket"},
                                                {"session_id", sessionId.toStdString()}}}};
        // The credential and request are taken by value, so each branch owns them after the loop
        // moves on; the round is held weakly.
        spawnDetached([](HelixClient& helix, CredentialRecord credential, HelixRequest request,
                         QString type, std::weak_ptr<Round> round, std::shared_ptr<size_t> left,
                         std::shared_ptr<SharedOutcome<bool>> attempt) -> Task<void> {
            const QString route = "POST /eventsub/subscriptions";
            for (int tries = 1;; ++tries) {
                QString failure;
                bool rateLimited = false;
                try {
                    co_await helix.call(route, credential, request);
                } catch (const HelixRefused& e) {
                    failure = e.message();
                    rateLimited = e.status == 429;
                } catch (const Error& e) {
                    failure = e.message();
                }
                const auto retryIn =
                    rateLimited ? kRateLimitedRetry.delayBefore(tries) : std::nullopt;
                const auto& log = packageLog("twitch");
                if (retryIn)
                    qCInfo(log).noquote()
                        << "EventSub subscription to" << type << "rate-limited, trying again in"
                        << durationText(*retryIn);
                else if (rateLimited)
                    qCWarning(log).noquote() << "No EventSub subscription to" << type << "after"
                                             << tries << "rate-limited attempts:" << failure;
                else if (!failure.isEmpty())
                    qCInfo(log).noquote()
                        << "No EventSub subscription to" << type << ":" << failure;
                // Only first tries count down. Example: with 43 types, the attempt settles when
                // the 43rd first try returns, whether it succeeded, was refused or was
                // rate-limited.
                if (tries == 1 && --*left == 0 && attempt) attempt->settle(true);
                std::shared_ptr<Round> held = round.lock();
                // Ends when no retry is due or the session's round is gone.
                if (!retryIn || !held) co_return;
                auto due = held->after(*retryIn);
                // Without this, the branch would keep the round alive through its own wait and
                // outlast the session.
                held.reset(); // the wait must not keep its session's round alive
                co_await Completion<bool>::wait(std::move(due));
            }
        }(helix_, account->credential, std::move(request), type.type, round, left, attempt));
    }
}

} // namespace lattiscope

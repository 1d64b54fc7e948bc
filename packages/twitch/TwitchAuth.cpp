/*
 * Tracks the enabled Twitch accounts. enableAccount loads an account's credential from the account
 * service and its user record through Helix GET /users, sharing one Loader per user id among
 * concurrent enables. It then stores the result in accounts_, adds the id to TwitchSwitches and
 * emits changed. Tokens that HelixClient refreshes are copied into the stored entry. The expired
 * set hides a loaded account from account() without removing it, and disableAccount clears every
 * trace of the id.
 */
#include "packages/twitch/TwitchAuth.h"

#include "core/engine/ExecutionContext.h"
#include "core/values/JsonText.h"
#include "packages/twitch/HelixClient.h"
#include "packages/twitch/TwitchSwitches.h"

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

namespace lattiscope {

namespace json = boost::json;

namespace {

// The first user record of a GET /users answer, when it holds the three names as texts.
std::optional<TwitchUser> firstUser(const std::optional<json::value>& answer) {
    // Each step yields null when the shape differs, so no answer, a non-object, no "data" array or
    // an empty one all end in nullopt.
    const json::object* body = answer ? answer->if_object() : nullptr;
    const json::value* data = body ? body->if_contains("data") : nullptr;
    const json::array* users = data ? data->if_array() : nullptr;
    const json::object* user = users && !users->empty() ? users->front().if_object() : nullptr;
    if (!user) return std::nullopt;
    TwitchUser found;
    for (auto [key, target] : {std::pair{"id", &found.id},
                               {"login", &found.login},
                               {"display_name", &found.displayName}}) {
        const json::value* value = user->if_contains(key);
        // One missing or non-string key rejects the whole record; a partly filled user is never
        // returned.
        if (!value || !value->is_string()) return std::nullopt;
        *target = stringValueText(*value);
    }
    return found;
}

} // namespace

TwitchAuth::TwitchAuth(AccountClient* account, HelixClient& helix, TwitchSwitches& switches)
    : account_(account), helix_(helix), switches_(switches) {
    // Only loaded entries are updated; a refresh for an id not enabled or still loading is
    // ignored.
    refreshes_ = helix_.refreshed().connect([this](const CredentialRecord& fresh) {
        auto it = accounts_.find(fresh.id);
        if (it != accounts_.end() && it->second) it->second->credential = fresh;
    });
}

const TwitchAccount* TwitchAuth::account(const QString& userId) const {
    auto it = accounts_.find(userId);
    return it != accounts_.end() && it->second && !loginExpired(userId) ? &*it->second : nullptr;
}

const TwitchAccount& TwitchAuth::usableAccount(const QString& userId) const {
    if (const TwitchAccount* found = account(userId)) return *found;
    auto it = accounts_.find(userId);
    // This is reached only when account() gave null, so a loaded entry here must be expired; that
    // case gets the more specific message.
    if (it != accounts_.end() && it->second && loginExpired(userId))
        throw Error(QString("The Twitch login of %1 has expired: log in again")
                        .arg(it->second->data.displayName));
    throw Error("No Twitch account available!");
}

void TwitchAuth::setLoginExpired(const QString& userId, bool expired) {
    // Returns early when disabled or unchanged, so changed_ fires only on a real transition.
    if (!isEnabled(userId) || loginExpired(userId) == expired) return;
    if (expired)
        expired_.insert(userId);
    else
        expired_.erase(userId);
    changed_.emit();
}

Task<std::optional<TwitchAccount>> TwitchAuth::load(QString userId) {
    // No account service or no credential gives an empty account rather than an error; here only a
    // /users answer without a usable user throws.
    if (!account_) co_return std::nullopt;
    QString provider = "twitch";
    std::optional<CredentialRecord> credential = co_await account_->getCredential(provider, userId);
    if (!credential) co_return std::nullopt;
    QString route = "GET /users";
    auto answer = co_await helix_.call(route, *credential);
    std::optional<TwitchUser> user = firstUser(answer);
    if (!user) throw Error("Twitch did not name the account's user");
    co_return TwitchAccount{*user, *credential};
}

Task<void> TwitchAuth::enableAccount(QString userId) {
    // operator[] inserts a null pointer the first time, which is what triggers a new load.
    std::shared_ptr<Loader> loader = loaders_[userId];
    if (!loader) {
        loader = loaders_[userId] = std::make_shared<Loader>();
        spawnDetached(
            [](TwitchAuth& self, QString id, std::shared_ptr<Loader> outcome) -> Task<void> {
                try {
                    outcome->settle(co_await self.load(id));
                } catch (const Error& e) {
                    // Erasing on failure lets the next enable load afresh. A successful loader
                    // stays, so later enables reuse its result until disableAccount erases it.
                    self.loaders_.erase(id); // a later enable tries again
                    outcome->fail(e.message());
                }
            }(*this, userId, loader));
    }
    // Every concurrent enable of the id resumes here with the same result. An empty result is
    // stored too, leaving the account enabled without data.
    std::optional<TwitchAccount> loaded = co_await Loader::wait(std::move(loader));
    accounts_[userId] = std::move(loaded);
    switches_.add(userId);
    changed_.emit();
}

void TwitchAuth::disableAccount(const QString& userId) {
    // Returns early for an id that is not enabled.
    if (!accounts_.erase(userId)) return;
    expired_.erase(userId);
    loaders_.erase(userId);
    switches_.remove(userId);
    changed_.emit();
}

} // namespace lattiscope

/*
 * Keeps a chain of token checks for each followed account against Twitch's validate endpoint. A
 * change signal from TwitchAuth runs follow(), which drops disabled accounts and starts a check
 * for each newly loaded one. A check validates the token; on refusal it asks HelixClient for a
 * refresh and validates again. It then records the outcome through setLoginExpired, and only after
 * that schedules the next check and emits checked. next_ holds each followed account's wait for
 * its next check, and checking_ marks the checks now in flight, so a wake-up restarts only idle
 * accounts.
 */
#include "packages/twitch/TokenValidation.h"

#include "core/engine/ExecutionContext.h"
#include "packages/kit/AfterSleep.h"
#include "packages/kit/PackageEnvironment.h"
#include "packages/twitch/HelixClient.h"
#include "packages/twitch/TwitchAuth.h"

namespace lattiscope {

TokenValidation::TokenValidation(FetchFn fetch, QString idAddress, TwitchAuth& auth,
                                 HelixClient& helix, ScheduleFn schedule)
    : fetch_(std::move(fetch)), address_(std::move(idAddress)), auth_(auth), helix_(helix),
      schedule_(std::move(schedule)) {
    // follow() runs only on this signal, so accounts already loaded before construction are picked
    // up at the next change.
    accountChanges_ = auth_.changed().connect([this] { follow(); });
    woke_ = computerWoke().connect([this] { checkAllNow(); });
}

// Accounts mid-check are skipped, because their check sets its own next wait when it ends. For the
// others the stored wait is reset before a fresh check replaces it.
void TokenValidation::checkAllNow() {
    for (auto& [userId, next] : next_)
        if (!checking_.contains(userId)) {
            next.reset();
            spawnDetached(check(userId));
        }
}

void TokenValidation::follow() {
    // Only loaded accounts start; one still loading (an empty optional) starts on a later change
    // signal.
    std::erase_if(next_, [this](const auto& entry) { return !auth_.isEnabled(entry.first); });
    for (const auto& [userId, loaded] : auth_.accounts())
        if (loaded && !next_.contains(userId)) start(userId);
}

void TokenValidation::start(const QString& userId) {
    // The empty Subscription marks the account as followed before its first check schedules
    // anything, so another change signal during that check does not start a second chain.
    next_[userId] = Subscription(); // checked from now on
    spawnDetached(check(userId));
}

// The credential and name are copied out before any await because the map entry can be erased or
// replaced while suspended.
Task<void> TokenValidation::check(QString userId) {
    auto entry = auth_.accounts().find(userId);
    if (entry == auth_.accounts().end() || !entry->second) co_return; // disabled meanwhile
    checking_.insert(userId);
    CredentialRecord credential = entry->second->credential;
    const QString name = entry->second->data.displayName; // the entry may go while waiting
    Verdict verdict = co_await validate(credential.accessToken);
    if (verdict == Verdict::Refused) {
        try {
            credential = co_await helix_.refresh(credential);
            verdict = co_await validate(credential.accessToken);
        } catch (const Error& e) {
            // Without a fresh token the refused one is all there is.
            qCWarning(packageLog("twitch")).noquote()
                << "Refreshing a refused Twitch token failed:" << e.message();
        }
    }
    // An unanswered check leaves the flag as it was. Otherwise Valid clears it and Refused sets
    // it, warning only when the flag turns on: an account already expired is not logged again each
    // hour.
    if (verdict != Verdict::Unanswered) {
        if (verdict == Verdict::Refused && !auth_.loginExpired(userId))
            qCWarning(packageLog("twitch")).noquote()
                << "The Twitch login of" << name << "has expired";
        auth_.setLoginExpired(userId, verdict == Verdict::Refused);
    }
    // The next check is set once this one has ended, so that checks never overlap.
    checking_.erase(userId);
    // A missing entry means the account was disabled during the check, so the chain ends here;
    // checked_ is still emitted.
    if (auto it = next_.find(userId); it != next_.end())
        it->second = schedule_(kInterval, [this, userId] { spawnDetached(check(userId)); });
    checked_.emit(userId);
}

// Maps status 200 to Valid and 401 to Refused. Any other status (e.g. 500 or 403), or a fetch that
// throws Error, gives Unanswered.
Task<TokenValidation::Verdict> TokenValidation::validate(QString token) {
    FetchRequest request;
    request.url = address_ + "/oauth2/validate";
    request.headers = {{"Authorization", "OAuth " + token}};
    request.maxRedirections = 0; // the token goes to Twitch and nowhere else
    try {
        FetchResponse response = co_await fetch_(std::move(request));
        if (response.status == 200) co_return Verdict::Valid;
        if (response.status == 401) co_return Verdict::Refused;
    } catch (const Error&) {
        // Twitch unreachable: as unanswered as a 5xx.
    }
    co_return Verdict::Unanswered;
}

} // namespace lattiscope

/*
 * Fetches the account service's credentials in the background and hands the callback only those
 * whose provider matches, fetching again on every token change. A shared request counter lets only
 * the newest fetch deliver its answer, and the background task holds that counter weakly, so an
 * answer arriving after this object is gone is dropped.
 */
#include "packages/kit/ProviderCredentials.h"

#include "core/engine/ExecutionContext.h"
#include "core/values/Error.h"

namespace lattiscope {

ProviderCredentials::ProviderCredentials(AccountClient* account, QString provider, Loaded loaded)
    : account_(account), provider_(std::move(provider)),
      requests_(std::make_shared<Requests>(Requests{0, std::move(loaded)})) {
    if (account_) tokenChanges_ = account_->tokenChanged().connect([this] { load(); });
}

void ProviderCredentials::load() {
    // Without an account service the callback runs at once, synchronously, with an empty list and
    // a reason.
    if (!account_) return requests_->loaded({}, "No account service here");
    const int request = ++requests_->latest;
    // The coroutine lambda captures nothing and takes its inputs as parameters, which a coroutine
    // copies into its frame, so they outlive the temporary lambda while the task is suspended.
    spawnDetached([](std::weak_ptr<Requests> requests, AccountClient& account, QString provider,
                     int request) -> Task<void> {
        std::vector<CredentialRecord> all;
        QString failure;
        try {
            all = co_await account.getCredentials();
        } catch (const Error& e) {
            failure = e.message();
        }
        auto alive = requests.lock();
        if (!alive || alive->latest != request) co_return; // gone, or a newer request runs
        std::erase_if(all, [&](const CredentialRecord& c) { return c.provider != provider; });
        alive->loaded(std::move(all), failure);
    }(requests_, *account_, provider_, request));
}

} // namespace lattiscope

#pragma once

#include "core/engine/Subscription.h"
#include "packages/kit/AccountClient.h"

#include <QString>
#include <functional>
#include <memory>
#include <vector>

namespace lattiscope {

// The credentials one provider ("twitch", "discord") has at the account service, as a panel
// lists them. A login or log-out changes what the service hands out, so each one asks again;
// an answer to an older request is dropped, and none arrives once this is gone.
class ProviderCredentials {
public:
    // Gets the provider's credentials, or why they could not be had.
    using Loaded = std::function<void(std::vector<CredentialRecord> credentials, QString failure)>;

    ProviderCredentials(AccountClient* account, QString provider, Loaded loaded);
    // Asks now.
    void load();

private:
    struct Requests {
        int latest = 0;
        Loaded loaded;
    };

    AccountClient* account_;
    QString provider_;
    std::shared_ptr<Requests> requests_;
    Subscription tokenChanges_;
};

} // namespace lattiscope

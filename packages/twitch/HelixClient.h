#pragma once

#include "core/engine/Signal.h"
#include "core/engine/Task.h"
#include "core/services/Fetch.h"
#include "core/values/Error.h"
#include "packages/kit/AccountClient.h"
#include "packages/twitch/SharedOutcome.h"

#include <QHash>
#include <QString>
#include <boost/json/value.hpp>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace lattiscope {

// What a Helix request carries besides its route: query pairs in order, and a JSON body.
struct HelixRequest {
    std::vector<std::pair<QString, QString>> query = {};
    std::optional<boost::json::value> body = {};
};

// Twitch's REST API. Every request carries the application's Client-Id and the account's
// token; a 401 refreshes the credential once through the account service (requests that
// meet a 401 together share one refresh). Each sending, the first and the one after a
// refresh, waits for the rate-limit bucket once on a 429, and tries once more after a short
// wait on a 5xx.
// Tokens go only into request headers, never into errors or the log.
class HelixClient {
public:
    HelixClient(FetchFn fetch, AccountClient* account, QString baseAddress, QString clientId);

    // `route` is the method, one blank and the path ("GET /users"). The answer's JSON, or
    // none for 204; any status but 2xx fails with Twitch's message.
    Task<std::optional<boost::json::value>> call(QString route, CredentialRecord credential,
                                                 HelixRequest request = {});

    // A fresh credential from the account service; callers asking meanwhile share it.
    Task<CredentialRecord> refresh(const CredentialRecord& credential);
    // A credential the account service refreshed; holders of the old one take it.
    Signal<const CredentialRecord&>& refreshed() { return refreshed_; }

    // The longest wait for a rate-limit bucket before the one retry.
    static constexpr int64_t kMaxRateLimitWaitMs = 10'000;
    // The wait before trying a request again that Twitch failed with a 5xx.
    static constexpr int64_t kServerErrorWaitMs = 1'000;

private:
    // One sending, retried once on a 429 or a 5xx.
    Task<FetchResponse> attempt(const QString& method, const QString& url, const QString& token,
                                const std::optional<QByteArray>& body);
    Task<FetchResponse> send(const QString& method, const QString& url, const QString& token,
                             const std::optional<QByteArray>& body);
    int64_t rateLimitWaitMs(const FetchResponse& response) const;

    FetchFn fetch_;
    AccountClient* account_;
    QString base_;
    QString clientId_;
    // Refreshes in flight, by credential id.
    QHash<QString, std::shared_ptr<SharedOutcome<CredentialRecord>>> refreshing_;
    Signal<const CredentialRecord&> refreshed_;
};

// "Twitch refused POST /moderation/bans (400 Bad Request): user is already banned".
QString helixRefusal(const QString& route, const FetchResponse& response);

// A request Twitch answered with a status other than 2xx, which callers may act on (a 429
// tried again later).
class HelixRefused : public Error {
public:
    HelixRefused(const QString& route, const FetchResponse& response)
        : Error(helixRefusal(route, response)), status(response.status) {}
    int status;
};

} // namespace lattiscope

#pragma once

#include "core/engine/Signal.h"
#include "core/engine/Task.h"
#include "core/services/Fetch.h"
#include "packages/kit/AccountClient.h"

#include <QString>
#include <boost/json/value.hpp>
#include <initializer_list>
#include <optional>
#include <variant>

namespace lattiscope {

// A bot speaks with its token; a user speaks with an OAuth credential.
struct BotToken {
    QString token;
};
using DiscordAuthorization = std::variant<BotToken, CredentialRecord>;

// Discord's answer: the status and the body's JSON (null when there was no body).
struct DiscordAnswer {
    int status = 0;
    boost::json::value body;
    bool ok() const { return status >= 200 && status < 300; }
};

// Discord's REST API through the host's HTTP bridge. A request with a credential that fails,
// is refused with 401 or answers something that is not JSON is sent once more after the
// account service refreshed the credential; a 429 waits for Discord's `retry_after` (at most
// kMaxRateLimitWaitMs) and is sent once more. Tokens go only into request headers.
class DiscordClient {
public:
    DiscordClient(FetchFn fetch, AccountClient* account, QString baseAddress);

    // `route` is the method, one blank and the path ("GET /users/@me"); build paths with
    // values in them through discordPath. Fails when Discord cannot be reached or answers
    // with malformed JSON.
    Task<DiscordAnswer> call(QString route, DiscordAuthorization authorization,
                             std::optional<boost::json::value> body = {});

    // A credential the account service refreshed; holders of the old one take it.
    Signal<const CredentialRecord&>& refreshed() { return refreshed_; }

    static constexpr int64_t kMaxRateLimitWaitMs = 10'000;

private:
    Task<DiscordAnswer> send(QString method, QString url, QString authorization,
                             std::optional<QByteArray> body);
    Task<FetchResponse> fetchOnce(const QString& method, const QString& url,
                                  const QString& authorization,
                                  const std::optional<QByteArray>& body);

    FetchFn fetch_;
    AccountClient* account_;
    QString base_;
    Signal<const CredentialRecord&> refreshed_;
};

// The path with each "%1", "%2" … replaced by its value percent-encoded, dots and slashes
// included, so a value typed into a node cannot lead the request to another route.
QString discordPath(const QString& pattern, std::initializer_list<QString> values);

// "Discord refused GET /users/1 (404): Unknown User".
QString discordRefusal(const QString& route, const DiscordAnswer& answer);

// How long a 429 answer asks to wait, in milliseconds, bounded to [0, limitMs].
int64_t retryAfterMs(const FetchResponse& response, int64_t limitMs);

} // namespace lattiscope

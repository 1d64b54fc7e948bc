/*
 * Sends Helix requests and turns their answers into JSON or errors. `call` builds the URL and
 * body, and `attempt` sends once through `send`, then once more after a wait on a 429 or 5xx. On a
 * 401 it gets a fresh credential from `refresh` and runs `attempt` again with the new token.
 * Concurrent refreshes of one credential share the single in-flight entry in `refreshing_`. Any
 * final status outside 2xx becomes a `HelixRefused`, whose text `helixRefusal` builds from
 * Twitch's error body.
 */
#include "packages/twitch/HelixClient.h"

#include "core/engine/ExecutionContext.h"
#include "core/values/JsonText.h"
#include "core/values/JsonWriter.h"

#include <QDateTime>
#include <QUrlQuery>
#include <boost/json/parse.hpp>

namespace lattiscope {

namespace json = boost::json;

namespace {

// Returns the first header whose name matches `name` exactly, case included, or an empty string
// when there is none.
QString headerOf(const FetchResponse& response, const char* name) {
    for (const auto& [key, value] : response.headers)
        if (key == QLatin1String(name)) return value;
    return {};
}

// Percent-encodes each name and value and joins the pairs with '&'. For example, {"name", "Just
// Chatting"} gives "name=Just%20Chatting".
QString formEncoded(const std::vector<std::pair<QString, QString>>& query) {
    QStringList pairs;
    for (const auto& [name, value] : query)
        pairs << QString::fromUtf8(QUrl::toPercentEncoding(name)) + '=' +
                     QString::fromUtf8(QUrl::toPercentEncoding(value));
    return pairs.join('&');
}

} // namespace

// The status is followed by Twitch's "error" text when the body is a JSON object holding one.
// Twitch's "message" text follows a colon. A body that is not JSON, or that lacks these strings,
// leaves only "(status)".
QString helixRefusal(const QString& route, const FetchResponse& response) {
    QString status = QString::number(response.status);
    QString detail;
    boost::system::error_code malformed;
    json::value body = json::parse(response.body.toStdString(), malformed);
    if (const json::object* error = malformed ? nullptr : body.if_object()) {
        if (const json::value* reason = error->if_contains("error"); reason && reason->is_string())
            status += ' ' + stringValueText(*reason);
        if (const json::value* message = error->if_contains("message");
            message && message->is_string())
            detail = stringValueText(*message);
    }
    QString text = QString("Twitch refused %1 (%2)").arg(route, status);
    return detail.isEmpty() ? text : text + ": " + detail;
}

HelixClient::HelixClient(FetchFn fetch, AccountClient* account, QString baseAddress,
                         QString clientId)
    : fetch_(std::move(fetch)), account_(account), base_(std::move(baseAddress)),
      clientId_(std::move(clientId)) {}

Task<FetchResponse> HelixClient::send(const QString& method, const QString& url,
                                      const QString& token, const std::optional<QByteArray>& body) {
    FetchRequest request;
    request.url = url;
    request.method = method;
    request.headers = {{"content-type", "application/json"},
                       {"Client-Id", clientId_},
                       {"Authorization", "Bearer " + token}};
    request.body = body;
    // With no redirects followed, any 3xx reaches `call` as a non-2xx status.
    request.maxRedirections = 0; // the token goes to Twitch and nowhere else
    co_return co_await fetch_(std::move(request));
}

Task<CredentialRecord> HelixClient::refresh(const CredentialRecord& credential) {
    // An entry for this credential id means a refresh is already running, and this caller only
    // waits on its outcome.
    auto inFlight = refreshing_.value(credential.id);
    if (!inFlight) {
        inFlight = std::make_shared<SharedOutcome<CredentialRecord>>();
        refreshing_.insert(credential.id, inFlight);
        // The detached task holds `*this` by reference, so the client has to outlive the refresh.
        // The entry is removed before the outcome is settled or failed, so a later 401 starts a
        // new refresh rather than reusing a finished one. `refreshed_` is emitted before `settle`.
        spawnDetached([](HelixClient& self, QString id,
                         std::shared_ptr<SharedOutcome<CredentialRecord>> outcome) -> Task<void> {
            try {
                if (!self.account_) throw Error("No account to refresh the Twitch token with");
                QString provider = "twitch";
                CredentialRecord fresh = co_await self.account_->refreshCredential(provider, id);
                self.refreshing_.remove(id);
                self.refreshed_.emit(fresh);
                outcome->settle(std::move(fresh));
            } catch (const Error& e) {
                self.refreshing_.remove(id);
                outcome->fail(e.message());
            }
        }(*this, credential.id, inFlight));
    }
    co_return co_await SharedOutcome<CredentialRecord>::wait(std::move(inFlight));
}

Task<FetchResponse> HelixClient::attempt(const QString& method, const QString& url,
                                         const QString& token,
                                         const std::optional<QByteArray>& body) {
    FetchResponse response = co_await send(method, url, token, body);
    // At most two sends happen here. A second 429 or 5xx is returned to the caller as it is.
    if (response.status == 429) {
        co_await delayMs(rateLimitWaitMs(response));
        response = co_await send(method, url, token, body);
    } else if (response.status >= 500) {
        co_await delayMs(kServerErrorWaitMs); // Twitch's own trouble usually passes
        response = co_await send(method, url, token, body);
    }
    co_return response;
}

int64_t HelixClient::rateLimitWaitMs(const FetchResponse& response) const {
    bool number = false;
    int64_t resetSeconds = headerOf(response, "ratelimit-reset").toLongLong(&number);
    if (!number) return kMaxRateLimitWaitMs;
    // `ratelimit-reset` is read as epoch seconds. A reset 4 s ahead of now gives 4000 ms. One
    // already past gives a negative value that clamps to 0, and one 30 s ahead clamps to 10000. A
    // missing or non-numeric header waits the full maximum.
    int64_t waitMs = resetSeconds * 1000 - QDateTime::currentMSecsSinceEpoch();
    return std::clamp<int64_t>(waitMs, 0, kMaxRateLimitWaitMs);
}

Task<std::optional<json::value>> HelixClient::call(QString route, CredentialRecord credential,
                                                   HelixRequest request) {
    // The method is the text before the first blank and the path is everything after it. For
    // example, "GET /users" gives "GET" and base_ + "/users".
    qsizetype blank = route.indexOf(' ');
    QString method = route.left(blank);
    QString url = base_ + route.mid(blank + 1);
    // A route that already carries a '?' (the custom-reward creation path does) gets its query
    // pairs joined with '&'.
    if (!request.query.empty()) url += (url.contains('?') ? '&' : '?') + formEncoded(request.query);
    std::optional<QByteArray> body;
    if (request.body) body = QByteArray::fromStdString(writeJson(*request.body));

    FetchResponse response = co_await attempt(method, url, credential.accessToken, body);
    // Only one refresh is tried. A second 401 with the fresh token falls through to `HelixRefused`
    // below.
    if (response.status == 401) {
        CredentialRecord fresh = co_await refresh(credential);
        response = co_await attempt(method, url, fresh.accessToken, body);
    }
    // Redirects are not followed (the token goes to Twitch only), so a 3xx is a refusal too.
    if (response.status < 200 || response.status >= 300) throw HelixRefused(route, response);
    // A 204, or a body of only whitespace, yields no JSON value instead of a parse failure.
    if (response.status == 204 || response.body.trimmed().isEmpty()) co_return std::nullopt;
    boost::system::error_code malformed;
    json::value answer = json::parse(response.body.toStdString(), malformed);
    if (malformed) throw Error(QString("Twitch answered %1 with malformed JSON").arg(route));
    co_return answer;
}

} // namespace lattiscope

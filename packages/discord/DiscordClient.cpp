/*
 * Talks to Discord's REST API over the injected fetch function. call splits the route, builds the
 * Authorization header from the bot token or the OAuth credential, and passes the request to send.
 * send retries once after a 429 and parses the body as JSON. With a credential, a call that throws
 * or gets 401 leads to one refresh through the account service, a refreshed emission and one more
 * send. The free helpers build encoded paths, refusal messages and rate-limit waits for callers.
 */
#include "packages/discord/DiscordClient.h"

#include "core/engine/ExecutionContext.h"
#include "core/values/JsonText.h"
#include "core/values/JsonWriter.h"

#include <QUrl>
#include <algorithm>
#include <boost/json/parse.hpp>
#include <cmath>

namespace lattiscope {

namespace json = boost::json;

namespace {

// A bot token is sent as "Bot <token>"; the other alternative, a credential, sends its access
// token as "Bearer <token>".
QString authorizationHeader(const DiscordAuthorization& authorization) {
    if (const auto* bot = std::get_if<BotToken>(&authorization)) return "Bot " + bot->token;
    return "Bearer " + std::get<CredentialRecord>(authorization).accessToken;
}

// Returns an empty optional on malformed text, so each caller decides whether to throw or to fall
// back.
std::optional<json::value> parsedJson(const QByteArray& text) {
    boost::system::error_code malformed;
    json::value value =
        json::parse(std::string_view(text.constData(), size_t(text.size())), malformed);
    if (malformed) return std::nullopt;
    return value;
}

} // namespace

QString discordPath(const QString& pattern, std::initializer_list<QString> values) {
    // One pass, so a value's own percent signs are never taken for a place of the pattern.
    QString path;
    // At a '%' followed by a digit from 1 to the number of values, that value is encoded and the
    // digit skipped. Every other character is copied as is, including "%0" or a place past the
    // last value. Only one digit is read, so "%12" is place 1 followed by "2". Example:
    // "/users/%1" with "../x" gives "/users/%2E%2E%2Fx".
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        const qsizetype place = i + 1 < pattern.size() ? pattern[i + 1].digitValue() : -1;
        if (pattern[i] == '%' && place >= 1 && place <= qsizetype(values.size())) {
            const QString& value = *(values.begin() + place - 1);
            // The include set "." encodes dots too, and slashes are never in the unreserved set,
            // so neither survives into the path.
            path += QString::fromLatin1(QUrl::toPercentEncoding(value, {}, "."));
            ++i;
        } else {
            path += pattern[i];
        }
    }
    return path;
}

QString discordRefusal(const QString& route, const DiscordAnswer& answer) {
    QString text = QString("Discord refused %1 (%2)").arg(route).arg(answer.status);
    // Discord's "message" is appended only when the body is an object holding a string there;
    // otherwise the text ends with the status.
    const json::object* error = answer.body.if_object();
    const json::value* message = error ? error->if_contains("message") : nullptr;
    return message && message->is_string() ? text + ": " + stringValueText(*message) : text;
}

int64_t retryAfterMs(const FetchResponse& response, int64_t limitMs) {
    double seconds = NAN;
    // The body's retry_after, in seconds with fractions allowed, takes precedence over the header.
    if (auto body = parsedJson(response.body); body && body->is_object())
        if (const json::value* after = body->get_object().if_contains("retry_after");
            after && after->is_number())
            seconds = after->to_number<double>();
    // The header is read only when the body gave no number. The loop does not stop at a match, so
    // with several headers the last one decides.
    if (std::isnan(seconds))
        for (const auto& [name, value] : response.headers)
            if (name == "retry-after") {
                bool number = false;
                seconds = value.toDouble(&number);
                if (!number) seconds = NAN;
            }
    // Example: retry_after 1.2345 gives 1234.5 ms, rounded up to 1235. A value of 25 s is clamped
    // to limitMs and a negative one to 0. With nothing readable, the wait is the full limit.
    if (std::isnan(seconds)) return limitMs;
    return int64_t(std::ceil(std::clamp(seconds * 1000, 0.0, double(limitMs))));
}

DiscordClient::DiscordClient(FetchFn fetch, AccountClient* account, QString baseAddress)
    : fetch_(std::move(fetch)), account_(account), base_(std::move(baseAddress)) {}

Task<FetchResponse> DiscordClient::fetchOnce(const QString& method, const QString& url,
                                             const QString& authorization,
                                             const std::optional<QByteArray>& body) {
    FetchRequest request;
    request.url = url;
    request.method = method;
    request.headers = {{"Content-Type", "application/json"},
                       {"User-Agent", "DiscordBot (https://lattiscope.app, 0.1)"},
                       {"Authorization", authorization}};
    request.body = body;
    request.maxRedirections = 0; // the token goes to Discord and nowhere else
    co_return co_await fetch_(std::move(request));
}

Task<DiscordAnswer> DiscordClient::send(QString method, QString url, QString authorization,
                                        std::optional<QByteArray> body) {
    FetchResponse response = co_await fetchOnce(method, url, authorization, body);
    // Only one retry: a second 429 is returned as the answer and not waited for again.
    if (response.status == 429) {
        co_await delayMs(retryAfterMs(response, kMaxRateLimitWaitMs));
        response = co_await fetchOnce(method, url, authorization, body);
    }
    DiscordAnswer answer{response.status, nullptr};
    // A blank or whitespace-only body keeps the null body instead of failing to parse.
    if (response.body.trimmed().isEmpty()) co_return answer;
    std::optional<json::value> parsed = parsedJson(response.body);
    if (!parsed)
        throw Error(QString("Discord answered %1 %2 with malformed JSON").arg(method, url));
    answer.body = std::move(*parsed);
    co_return answer;
}

Task<DiscordAnswer> DiscordClient::call(QString route, DiscordAuthorization authorization,
                                        std::optional<json::value> body) {
    // The method is everything before the first blank; the rest is the path, appended to the base
    // address.
    qsizetype blank = route.indexOf(' ');
    QString method = route.left(blank);
    QString url = base_ + route.mid(blank + 1);
    std::optional<QByteArray> payload;
    if (body) payload = QByteArray::fromStdString(writeJson(*body));

    const QString header = authorizationHeader(authorization);
    const auto* credential = std::get_if<CredentialRecord>(&authorization);
    // Bot tokens are never refreshed, so this single send's answer or error is final.
    if (!credential) co_return co_await send(method, url, header, payload);

    std::optional<DiscordAnswer> answer;
    try {
        answer = co_await send(method, url, header, payload);
    } catch (const Error&) {
        // Sent again below with a fresh credential.
    }
    // Any status other than 401 is returned, refusals included. A thrown Error or a 401 falls
    // through to one refresh and one more send, and that send's failure propagates.
    if (answer && answer->status != 401) co_return *answer;
    if (!account_) throw Error("No account to refresh the Discord credential with");
    QString provider = "discord";
    CredentialRecord fresh = co_await account_->refreshCredential(provider, credential->id);
    // The signal is emitted before the resend, so holders of the old credential switch even when
    // that send fails.
    refreshed_.emit(fresh);
    const QString freshHeader = "Bearer " + fresh.accessToken;
    co_return co_await send(method, url, freshHeader, payload);
}

} // namespace lattiscope

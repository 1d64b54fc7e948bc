#include "core/services/Fetch.h"

#include "bridge/BridgeNames.h"
#include "core/values/Base64.h"
#include "core/values/JsonText.h"

#include <QUrl>
#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

namespace lattiscope {

namespace json = boost::json;

namespace {

json::array headerPairs(const Headers& headers) {
    Headers merged;
    for (const auto& [name, value] : headers) {
        QString lower = name.toLower();
        auto it = std::find_if(merged.begin(), merged.end(),
                               [&](const auto& h) { return h.first == lower; });
        if (it == merged.end())
            merged.emplace_back(lower, value);
        else
            it->second += ", " + value;
    }
    json::array out;
    for (const auto& [name, value] : merged)
        out.push_back(json::array{toJsonText(name), toJsonText(value)});
    return out;
}

// An http or https URL as a browser's request sends it: spaces and characters beyond ASCII
// percent-encoded (graphs build URLs from chat text), the host in its ASCII form. Other URLs
// (data:) and texts that are no URL go as written; the host says what is wrong with them.
QString resolvedUrl(const QString& text) {
    QUrl url(text.trimmed(), QUrl::TolerantMode);
    if (!url.isValid() || (url.scheme() != "http" && url.scheme() != "https")) return text;
    return QString::fromLatin1(url.toEncoded());
}

json::value optionalNumber(const std::optional<uint32_t>& n) {
    return n ? json::value(*n) : json::value(nullptr);
}

// Argument records are built outside the coroutines: GCC 12 miscompiles braced string
// literals inside them.
json::object exchangeArguments(const FetchRequest& request) {
    json::value body = nullptr;
    if (request.body && !request.body->isEmpty()) {
        QByteArray encoded = request.body->toBase64();
        body = json::string(encoded.constData(), size_t(encoded.size()));
    }
    return json::object{{"method", toJsonText(request.method)},
                        {"url", toJsonText(resolvedUrl(request.url))},
                        {"headers", headerPairs(request.headers)},
                        {"body", std::move(body)},
                        {"connectTimeout", optionalNumber(request.connectTimeoutMs)},
                        {"maxRedirections", optionalNumber(request.maxRedirections)},
                        {"stallTimeout", optionalNumber(request.stallTimeoutMs)}};
}

json::object ridArguments(uint32_t rid) {
    return json::object{{"rid", rid}};
}

// The host's answers are checked as any peer's: a malformed one fails the fetch.
[[noreturn]] void malformed() {
    throw Error("the host answered the fetch with a malformed record");
}

const json::value& member(const json::value& record, std::string_view name) {
    const json::object* object = record.if_object();
    const json::value* value = object ? object->if_contains(name) : nullptr;
    if (!value) malformed();
    return *value;
}

QString text(const json::value& value) {
    if (!value.is_string()) malformed();
    return fromJsonText(value.get_string());
}

template <class T> T number(const json::value& value) {
    boost::system::error_code error;
    T n = value.to_number<T>(error);
    if (error) malformed();
    return n;
}

QByteArray decodedBase64(const json::value& value) {
    if (!value.is_string()) malformed();
    auto bytes = base64Decoded(value.get_string());
    if (!bytes) malformed();
    return std::move(*bytes);
}

// fetch_exchange's answer; its body stays empty when the host keeps it for chunked reads.
FetchResponse responseOf(const json::value& answer) {
    FetchResponse response;
    response.status = number<uint16_t>(member(answer, "status"));
    response.statusText = text(member(answer, "statusText"));
    response.url = text(member(answer, "url"));
    const json::value& headers = member(answer, "headers");
    if (!headers.is_array()) malformed();
    for (const auto& pair : headers.get_array()) {
        const json::array* nameAndValue = pair.if_array();
        if (!nameAndValue || nameAndValue->size() != 2) malformed();
        response.headers.emplace_back(text((*nameAndValue)[0]), text((*nameAndValue)[1]));
    }
    if (const json::value* body = answer.as_object().if_contains("body"))
        response.body = decodedBase64(*body);
    return response;
}

// The id under which the host keeps a body too large for the answer; none when the body came
// in it.
std::optional<uint32_t> keptBodyId(const json::value& answer) {
    if (answer.as_object().contains("body")) return std::nullopt;
    return number<uint32_t>(member(answer, "rid"));
}

// Appends one chunk of a kept body; whether it was the last.
bool appendChunk(QByteArray& body, const json::value& chunk) {
    body += decodedBase64(member(chunk, "data"));
    const json::value& last = member(chunk, "last");
    if (!last.is_bool()) malformed();
    return last.get_bool();
}

} // namespace

Task<FetchResponse> fetchThroughHost(HostBridge& host, FetchRequest request) {
    static const QString exchange = bridge::kFetchExchange, readChunk = bridge::kFetchReadBodyChunk;
    // The host sends at once, so an abort can only keep a request from starting.
    if (request.signal && request.signal->aborted()) throw Error("Request canceled");
    json::value answer = co_await host.invoke(exchange, exchangeArguments(request));
    FetchResponse response = responseOf(answer);
    if (auto rid = keptBodyId(answer)) {
        bool last = false;
        while (!last) {
            json::value chunk = co_await host.invoke(readChunk, ridArguments(*rid));
            last = appendChunk(response.body, chunk);
        }
    }
    co_return response;
}

} // namespace lattiscope

#include "core/Fetch.h"

#include "core/ExecutionContext.h"
#include "core/JsonText.h"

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
json::object fetchArguments(const FetchRequest& request) {
    json::value body = nullptr;
    if (request.body && !request.body->isEmpty()) {
        json::array bytes;
        bytes.reserve(size_t(request.body->size()));
        for (char c : *request.body)
            bytes.push_back(uint8_t(c));
        body = std::move(bytes);
    }
    return json::object{{"method", toJsonText(request.method)},
                        {"url", toJsonText(resolvedUrl(request.url))},
                        {"headers", headerPairs(request.headers)},
                        {"data", std::move(body)},
                        {"connectTimeout", optionalNumber(request.connectTimeoutMs)},
                        {"maxRedirections", optionalNumber(request.maxRedirections)}};
}

json::object ridArguments(const json::value& rid) {
    return json::object{{"rid", rid}};
}

FetchResponse responseOf(const json::value& head, const json::value& bytes) {
    FetchResponse response;
    const json::object& record = head.as_object();
    response.status = int(record.at("status").to_number<int64_t>());
    response.statusText = stringValueText(record.at("statusText"));
    response.url = stringValueText(record.at("url"));
    for (const auto& pair : record.at("headers").as_array())
        response.headers.emplace_back(stringValueText(pair.as_array().at(0)),
                                      stringValueText(pair.as_array().at(1)));
    for (const auto& b : bytes.as_array())
        response.body.append(char(b.to_number<int>()));
    return response;
}

// Not waited for: a request the host already sent just goes on.
Task<void> cancelQuietly(HostBridge& host, json::value rid) {
    try {
        co_await host.invoke("fetch_cancel", ridArguments(rid));
    } catch (const Error&) {
    }
}

} // namespace

Task<FetchResponse> fetchThroughHost(HostBridge& host, FetchRequest request) {
    json::value id = co_await host.invoke("fetch", fetchArguments(request));
    json::value head;
    {
        // An abort while the request is sent cancels it; the listening ends with the send.
        Subscription cancelOnAbort;
        if (request.signal) {
            auto cancel = [&host, id] { spawnDetached(cancelQuietly(host, id)); };
            if (request.signal->aborted())
                cancel();
            else
                cancelOnAbort = request.signal->fired().connect(cancel);
        }
        head = co_await host.invoke("fetch_send", ridArguments(id));
    }
    json::value bytes = co_await host.invoke("fetch_read_body", ridArguments(id));
    co_return responseOf(head, bytes);
}

} // namespace lattiscope

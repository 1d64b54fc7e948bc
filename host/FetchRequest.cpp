/*
 * Turns a fetch command's arguments into what sending it should do: a NetworkRequest for http(s),
 * or a ready Response for a data: URL. It checks the method, the URL, and header names and values,
 * throwing FetchError with the message meant for the caller. Header lines for libcurl are built
 * from a name-sorted map, which adds some headers and suppresses others that libcurl would
 * otherwise set on its own.
 */
#include "host/FetchRequest.h"

#include "host/AsciiCase.h"
#include "host/DataUrl.h"

#include <algorithm>
#include <boost/json/array.hpp>
#include <boost/url/parse.hpp>
#include <map>
#include <string_view>

namespace lattiscope::host {

namespace json = boost::json;

namespace {

bool isToken(std::string_view s) {
    constexpr std::string_view symbols = "!#$%&'*+-.^_`|~";
    return !s.empty() && std::all_of(s.begin(), s.end(), [&](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
               symbols.find(c) != std::string_view::npos;
    });
}

bool isHeaderValue(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) {
        auto b = static_cast<unsigned char>(c);
        return b == '\t' || (b >= 32 && b <= 126) || b >= 128;
    });
}

std::optional<uint32_t> optionalU32(const json::object& args, std::string_view name) {
    const json::value* v = args.if_contains(name);
    if (!v || v->is_null()) return std::nullopt;
    return v->to_number<uint32_t>();
}

} // namespace

StoredRequest prepareRequest(const json::object& args, std::optional<std::string> body) {
    // at and get_string throw when a member is missing or not a string, so the arguments must
    // already fit the command's description.
    std::string method(args.at("method").get_string());
    if (!isToken(method)) throw FetchError("invalid HTTP method");

    std::string url(args.at("url").get_string());
    // A URL that parses only as a relative reference, such as "/path", gets its own message.
    auto parsed = boost::urls::parse_uri(url);
    if (!parsed)
        throw FetchError(boost::urls::parse_relative_ref(url)
                             ? "relative URL without a base"
                             : "invalid URL: " + parsed.error().message());

    std::map<std::string, std::string> headers;
    // Names are kept as given, so names that differ only in case stay separate entries; a later
    // pair with exactly the same name replaces an earlier one.
    for (const auto& pair : args.at("headers").get_array())
        headers[std::string(pair.at(0).get_string())] = std::string(pair.at(1).get_string());

    std::string scheme = lowered(parsed->scheme());
    if (scheme == "data") {
        // rest begins after "scheme:", e.g. "text/plain,hi#x" for "data:text/plain,hi#x"; the
        // fragment is cut off before decoding.
        std::string_view rest = std::string_view(url).substr(parsed->scheme().size() + 1);
        return dataUrlResponse(rest.substr(0, rest.find('#')));
    }
    if (scheme != "http" && scheme != "https")
        throw FetchError("scheme " + scheme + " not supported");
    if (parsed->encoded_host().empty()) throw FetchError("invalid URL: empty host");

    for (const auto& [name, value] : headers) {
        if (!isToken(name)) throw FetchError("invalid HTTP header name");
        if (!isHeaderValue(value)) throw FetchError("failed to parse header value");
    }
    // libcurl owns these two: it knows the body's length and the host it connects to.
    std::erase_if(headers, [](const auto& header) {
        return equalsIgnoringCase(header.first, "content-length") ||
               equalsIgnoringCase(header.first, "host");
    });

    NetworkRequest request{method,
                           url,
                           {},
                           std::move(body),
                           optionalU32(args, "connectTimeout"),
                           optionalU32(args, "maxRedirections"),
                           optionalU32(args, "stallTimeout")};
    // A POST or PUT without a body sends "content-length: 0", added after any length the caller
    // gave was dropped.
    if (!request.body && (method == "POST" || method == "PUT")) headers["content-length"] = "0";
    if (headers.contains("range")) headers["accept-encoding"] = "identity";
    // The default user-agent is added only when the caller gave none under the lower-case name.
    if (!headers.contains("user-agent")) headers["user-agent"] = "lattiscope/0.1";

    for (const auto& [name, value] : headers)
        // "name:" would tell libcurl to leave the header out; "name;" sends it empty.
        request.headerLines.push_back(value.empty() ? name + ";" : name + ": " + value);
    // libcurl adds these on its own (a form type for bodies, "100-continue" for large ones);
    // an empty "name:" leaves one out.
    for (std::string_view own : {"content-type", "expect"})
        if (std::none_of(headers.begin(), headers.end(),
                         [&](const auto& header) { return equalsIgnoringCase(header.first, own); }))
            request.headerLines.push_back(std::string(own) + ":");
    return request;
}

} // namespace lattiscope::host

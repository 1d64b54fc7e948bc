/*
 * Runs two kinds of one-shot local HTTP listeners behind sign-in subscriptions. Each subscription
 * opens a LocalListener and pairs it with a OneResult that holds the sink. serveEach then spawns
 * one coroutine per accepted connection, which reads a single request, asks the handler and writes
 * at most one answer. The first accepted result goes to the sink, which ends, and the listener
 * stops; the function handed back to the server stops it too. authorize also starts the browser on
 * a detached thread, and failing to start it fails the sink unless a result came first.
 */
#include "host/LoginListeners.h"

#include "bridge/BridgeNames.h"
#include "host/AsciiCase.h"
#include "host/HostServer.h"
#include "host/LocalListener.h"
#include "host/TextCodecs.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http.hpp>
#include <boost/json/parse.hpp>
#include <charconv>
#include <chrono>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

// The process environment, passed on to the spawned opener by posix_spawnp.
extern char** environ;

namespace lattiscope::host {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace json = boost::json;
using tcp = asio::ip::tcp;
using namespace std::chrono_literals;

namespace {

using Request = http::request<http::string_body>;
using Response = http::response<http::string_body>;
// Answers one request; none closes the connection without an answer.
using Handler = std::function<std::optional<Response>(const Request&)>;

// An HTTP/1.1 answer whose content type is set only when there is a body, so a 204 or a bare 200
// carries none.
Response answer(http::status status, std::string body = {}) {
    Response response{status, 11};
    if (!body.empty()) response.set(http::field::content_type, "text/plain; charset=utf-8");
    response.body() = std::move(body);
    return response;
}

// One request per connection: a browser's callback needs nothing more.
asio::awaitable<void> serveOne(tcp::socket socket, Handler handler) {
    // as_tuple returns errors as values, so a failed read or write ends this coroutine quietly
    // instead of throwing out of the detached spawn.
    constexpr auto kResult = asio::as_tuple(asio::use_awaitable);
    beast::tcp_stream stream(std::move(socket));
    // One 30-second deadline covers both the read and the write, so a client that never sends a
    // full request is dropped rather than held.
    stream.expires_after(30s);
    beast::flat_buffer buffer;
    http::request_parser<http::string_body> parser;
    // A body over 64 KiB fails the read, and the connection closes without an answer.
    parser.body_limit(64 * 1024);
    auto [readError, read] = co_await http::async_read(stream, buffer, parser, kResult);
    if (readError) co_return;
    std::optional<Response> response = handler(parser.get());
    if (!response) co_return;
    // Connection: close matches the one request per connection; prepare_payload then sets
    // Content-Length from the body.
    response->keep_alive(false);
    response->prepare_payload();
    co_await http::async_write(stream, *response, kResult);
    boost::system::error_code ignored;
    // Half-closes after the write so the browser sees the response end; the socket closes when the
    // stream leaves scope.
    stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
}

void serveEach(const std::shared_ptr<LocalListener>& listener, Handler handler) {
    listener->start([handler = std::move(handler)](tcp::socket socket) {
        // LocalListener accepted the socket onto its own strand, so the coroutine runs on that
        // strand.
        auto strand = socket.get_executor();
        asio::co_spawn(strand, serveOne(std::move(socket), handler), asio::detached);
    });
}

std::string_view pathOf(std::string_view target) {
    // Without a '?', find gives npos and substr keeps the whole target.
    return target.substr(0, target.find('?'));
}

// The first value of the query parameter, %-escapes decoded ('+' stays: Base64 uses it).
std::optional<std::string> queryParameter(std::string_view target, std::string_view name) {
    size_t question = target.find('?');
    if (question == std::string_view::npos) return std::nullopt;
    std::string_view query = target.substr(question + 1);
    while (!query.empty()) {
        std::string_view pair = query.substr(0, query.find('&'));
        // Drops the pair and its '&'; min stops the last pair, which has no '&', from removing
        // past the end.
        query.remove_prefix(std::min(query.size(), pair.size() + 1));
        size_t equals = pair.find('=');
        // Without '=', equals is npos, so the whole pair is the name and the value is empty:
        // "?token&x=1" gives "" for token.
        if (pair.substr(0, equals) == name)
            return equals == std::string_view::npos ? std::string()
                                                    : percentDecoded(pair.substr(equals + 1));
    }
    return std::nullopt;
}

std::optional<json::value> parsedJson(std::string_view text) {
    boost::system::error_code error;
    // The error-code overload does not throw, so invalid JSON becomes nullopt.
    json::value value = json::parse(text, error);
    if (error) return std::nullopt;
    return value;
}

// The listener's port, for the login page to send the browser back to.
std::string stateText(uint16_t port) {
    // For port 41234 this is the Base64 of {"env":"desktop","port":41234}, the value of the URL's
    // state parameter.
    return base64Encoded(R"({"env":"desktop","port":)" + std::to_string(port) + "}");
}

// Delivers the first result only, then closes the listener: two quick callbacks give one value.
struct OneResult {
    std::shared_ptr<LocalListener> listener;
    SubscriptionSink sink;
    std::atomic<bool> delivered{false};

    // False when a result was delivered already.
    bool deliver(json::value value) {
        // exchange checks and marks in one step, so of two concurrent callbacks only one gets
        // past.
        if (delivered.exchange(true)) return false;
        // Stopping before sending means the port is closed by the time the subscriber hears the
        // result.
        listener->stop();
        sink.send(std::move(value));
        sink.end();
        return true;
    }
};

std::function<void()> authorize(HostServer& server, const std::shared_ptr<CtxInner>& context,
                                Json input, SubscriptionSink sink) {
    // The input must be the login page URL as a JSON string.
    if (!input.is_string()) {
        sink.fail("error deserializing procedure arguments");
        return {};
    }
    // Port 0 lets the system pick a free port, which then goes into the state.
    auto opened = LocalListener::open(server.runtime().executor(), 0);
    if (auto* problem = std::get_if<std::string>(&opened)) {
        sink.fail(*problem);
        return {};
    }
    auto result = std::make_shared<OneResult>();
    result->listener = std::get<std::shared_ptr<LocalListener>>(opened);
    result->sink = sink;
    // The handler holds result for as long as the listener keeps the handler; LocalListener::stop
    // lets go of it.
    serveEach(result->listener, [result](const Request& request) -> std::optional<Response> {
        if (request.method() != http::verb::get || pathOf(request.target()) != "/")
            return answer(http::status::not_found, "Not Found");
        auto token = queryParameter(request.target(), "token");
        if (!token) return answer(http::status::bad_request, "The token is missing");
        auto bytes = base64Decoded(*token, Base64Padding::Required);
        auto value = bytes ? parsedJson(*bytes) : std::nullopt;
        if (!value) return std::nullopt; // refused; a later good callback still completes
        result->deliver(std::move(*value));
        return answer(http::status::ok, "You can return to lattiscope!");
    });
    std::string url =
        std::string(input.get_string()) + "?state=" + stateText(result->listener->port());
    // A browser opener set in the context takes the place of the system one.
    auto open = context->openBrowser ? context->openBrowser : openInSystemBrowser;
    // The browser starts on a thread of its own: the runtime's threads never wait for it.
    std::thread([open, url, result] {
        // On success the listener stays open for the callback; only a failure stops it.
        if (open(url)) return;
        result->listener->stop();
        // This shares the delivered flag with deliver, so a callback that won first keeps its
        // result and the ended sink is not failed afterwards.
        if (!result->delivered.exchange(true)) result->sink.fail("Failed to open twitch URL!");
    }).detach();
    // Stopping the subscription only closes the listener; a second stop returns early inside
    // LocalListener::stop.
    return [result] { result->listener->stop(); };
}

// Seconds since 1970 with their fraction, in the shortest text that reads back the same.
std::string startTimeText() {
    // With no precision given, to_chars writes the shortest text that reads back as the same
    // double: 12.5 prints as "12.5", not "12.500000".
    double seconds =
        std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    // 32 characters hold any double in its shortest form.
    char text[32];
    auto end = std::to_chars(text, text + sizeof text, seconds).ptr;
    return std::string(text, end);
}

// Browsers may call the listener only from the account service's own pages: other origins get
// no cross-origin headers and are refused.
void allowOrigin(Response& response, const Request& request, std::string_view origin) {
    // Gives back the exact origin rather than '*', which browsers require when credentials are
    // allowed.
    response.set(http::field::access_control_allow_origin, origin);
    response.set(http::field::access_control_allow_credentials, "true");
    // Vary: Origin stops caches from reusing this answer for another origin.
    response.set(http::field::vary, "Origin");
    // The preflight's requested method and headers are echoed back, so whatever the awaited page
    // asks for is allowed.
    if (auto method = request[http::field::access_control_request_method]; !method.empty())
        response.set(http::field::access_control_allow_methods, method);
    if (auto headers = request[http::field::access_control_request_headers]; !headers.empty())
        response.set(http::field::access_control_allow_headers, headers);
}

// Compares in a time that does not depend on where the texts differ.
bool sameSecret(std::string_view a, std::string_view b) {
    // Different lengths set a bit up front, and the loop still runs over the shorter length.
    unsigned char difference = a.size() == b.size() ? 0 : 1;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    return difference == 0;
}

// What the login the user started is waiting for: the account page's origin, and the one-time
// value the application put in the page's address, which the page sends back as the
// `state` query member of its POST.
struct AwaitedLogin {
    std::string origin;
    std::string state;
};

std::optional<Response> accountTokenAnswer(const Request& request, const std::string& startTime,
                                           const AwaitedLogin& login, OneResult& result) {
    // GET / answers with the time this listener started, as made by startTimeText.
    if (request.method() == http::verb::get && pathOf(request.target()) == "/")
        return answer(http::status::ok, startTime);
    // A CORS preflight gets an empty 204; the caller adds the allow headers for the awaited
    // origin.
    if (request.method() == http::verb::options) return answer(http::status::no_content);
    if (request.method() != http::verb::post || pathOf(request.target()) != "/session")
        return answer(http::status::not_found, "Not Found");
    // The state must be present and non-empty before it is compared with the subscription's value.
    auto state = queryParameter(request.target(), "state");
    if (!state || state->empty())
        return answer(http::status::bad_request, "The login's state is missing");
    if (!sameSecret(*state, login.state))
        return answer(http::status::forbidden, "This is not the login started here");
    // Lowercased first, so "Application/JSON; charset=utf-8" is accepted too.
    std::string type = lowered(request[http::field::content_type]);
    if (!type.starts_with("application/json"))
        return answer(http::status::unsupported_media_type, "The token must be sent as JSON");
    auto token = parsedJson(request.body());
    if (!token || !token->is_string())
        return answer(http::status::bad_request, "The body must be a JSON string");
    // deliver fails only once a result has gone out, so a second good POST gets 410.
    if (!result.deliver(std::move(*token)))
        return answer(http::status::gone, "This login is already complete");
    return answer(http::status::ok);
}

// {"origin": the account service's origin or null, "state": the login's one-time value}.
std::optional<AwaitedLogin> awaitedLogin(const Json& input) {
    // A non-object input leaves both pointers null, and the state check below then refuses it.
    const json::object* record = input.if_object();
    const json::value* origin = record ? record->if_contains("origin") : nullptr;
    const json::value* state = record ? record->if_contains("state") : nullptr;
    if (!state || !state->is_string() || state->get_string().empty()) return std::nullopt;
    // A missing or null origin becomes "", which no non-empty Origin header equals: such a login
    // accepts only requests that carry no Origin.
    if (origin && !origin->is_string() && !origin->is_null()) return std::nullopt;
    return AwaitedLogin{origin && origin->is_string() ? std::string(origin->get_string()) : "",
                        std::string(state->get_string())};
}

std::function<void()> listenForLogin(HostServer& server, const std::shared_ptr<CtxInner>& context,
                                     Json input, SubscriptionSink sink) {
    std::optional<AwaitedLogin> login = awaitedLogin(input);
    if (!login) {
        sink.fail("error deserializing procedure arguments");
        return {};
    }
    std::string startTime = startTimeText();
    // A fixed port from the context, unlike authorize: the account page posts to this port.
    auto opened = LocalListener::open(server.runtime().executor(), context->accountTokenPort);
    if (auto* problem = std::get_if<std::string>(&opened)) {
        sink.fail(*problem);
        return {};
    }
    auto result = std::make_shared<OneResult>();
    result->listener = std::get<std::shared_ptr<LocalListener>>(opened);
    result->sink = sink;
    serveEach(
        result->listener,
        [result, login = *login, startTime](const Request& request) -> std::optional<Response> {
            // A request without an Origin header goes through with no cross-origin headers; any
            // other origin gets 403 before routing.
            std::string_view origin = request[http::field::origin];
            bool fromAccountPage = !origin.empty() && origin == login.origin;
            if (!origin.empty() && !fromAccountPage)
                return answer(http::status::forbidden, "Forbidden");
            auto response = accountTokenAnswer(request, startTime, login, *result);
            // Every answer to the awaited origin gets cross-origin headers, errors included, so
            // the page can read them.
            if (response && fromAccountPage) allowOrigin(*response, request, origin);
            return response;
        });
    return [result] { result->listener->stop(); };
}

} // namespace

bool openInSystemBrowser(const std::string& url) {
    // No shell: the URL is one argument whatever it holds.
    const char* argv[] = {"xdg-open", url.c_str(), nullptr};
    pid_t pid = 0;
    // posix_spawnp searches PATH for xdg-open; a nonzero return means it could not be started.
    if (posix_spawnp(&pid, "xdg-open", nullptr, nullptr, const_cast<char**>(argv), environ) != 0)
        return false;
    int status = 0;
    // Blocks until xdg-open exits, which is why authorize calls this from a detached thread.
    if (waitpid(pid, &status, 0) != pid) return false;
    // Only a normal exit with status 0 counts as opened; a signal or a nonzero status gives false.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Both subscriptions capture server by reference, so the server must outlive them.
void registerLoginListeners(HostServer& server, std::shared_ptr<CtxInner> context) {
    server.addSubscription(bridge::kOAuthAuthorize,
                           [&server, context](Json input, SubscriptionSink sink) {
                               return authorize(server, context, std::move(input), std::move(sink));
                           });
    server.addSubscription(
        bridge::kLoginListen, [&server, context](Json input, SubscriptionSink sink) {
            return listenForLogin(server, context, std::move(input), std::move(sink));
        });
}

} // namespace lattiscope::host

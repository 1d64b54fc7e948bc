#include "host/HttpFetch.h"

#include "host/HostServer.h"

#include <algorithm>
#include <atomic>
#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/url/parse.hpp>
#include <curl/curl.h>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <variant>
#include <vector>

namespace lattiscope::host {

namespace json = boost::json;

namespace {

// A checked request, ready for libcurl.
struct NetworkRequest {
    std::string method;
    std::string url;
    std::vector<std::string> headerLines; // as libcurl takes them: "name: value"
    std::optional<std::string> body;
    std::optional<uint32_t> connectTimeoutMs;
    std::optional<uint32_t> maxRedirections;
};

struct Response {
    uint16_t status = 0;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string url;
    std::string body;
};

struct Canceled {};

// What sending a stored request does: go to the network, answer at once, or fail.
using StoredRequest = std::variant<NetworkRequest, Response, Canceled>;

// How a transfer ended: a response, or why there is none.
struct Outcome {
    std::string error; // empty when there is a response
    Response response;
};
using Completion = std::function<void(Outcome)>;

// A request the caller got wrong; its message goes back as the command's error.
struct FetchError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

constexpr const char* kStopped = "the fetch service has stopped";
constexpr uint32_t kDefaultRedirections = 10;
constexpr int kIdlePollMs = 10000; // libcurl shortens it when a transfer needs a timer

// --- text checks -------------------------------------------------------------------------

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

std::string lowered(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return out;
}

bool isUtf8(std::string_view s) {
    constexpr uint32_t smallest[] = {0, 0x80, 0x800, 0x10000}; // refuses overlong forms
    for (size_t i = 0; i < s.size();) {
        auto lead = static_cast<unsigned char>(s[i++]);
        if (lead < 0x80) continue;
        size_t more = (lead & 0xE0) == 0xC0   ? 1
                      : (lead & 0xF0) == 0xE0 ? 2
                      : (lead & 0xF8) == 0xF0 ? 3
                                              : 0;
        if (more == 0 || s.size() - i < more) return false;
        uint32_t code = lead & (0x3F >> more);
        for (size_t end = i + more; i < end; ++i) {
            auto next = static_cast<unsigned char>(s[i]);
            if ((next & 0xC0) != 0x80) return false;
            code = code << 6 | (next & 0x3F);
        }
        if (code < smallest[more] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return false;
    }
    return true;
}

const char* reasonPhrase(uint16_t status) {
    static const std::map<uint16_t, const char*> phrases = {
        {100, "Continue"},
        {101, "Switching Protocols"},
        {102, "Processing"},
        {103, "Early Hints"},
        {200, "OK"},
        {201, "Created"},
        {202, "Accepted"},
        {203, "Non Authoritative Information"},
        {204, "No Content"},
        {205, "Reset Content"},
        {206, "Partial Content"},
        {207, "Multi-Status"},
        {208, "Already Reported"},
        {226, "IM Used"},
        {300, "Multiple Choices"},
        {301, "Moved Permanently"},
        {302, "Found"},
        {303, "See Other"},
        {304, "Not Modified"},
        {305, "Use Proxy"},
        {307, "Temporary Redirect"},
        {308, "Permanent Redirect"},
        {400, "Bad Request"},
        {401, "Unauthorized"},
        {402, "Payment Required"},
        {403, "Forbidden"},
        {404, "Not Found"},
        {405, "Method Not Allowed"},
        {406, "Not Acceptable"},
        {407, "Proxy Authentication Required"},
        {408, "Request Timeout"},
        {409, "Conflict"},
        {410, "Gone"},
        {411, "Length Required"},
        {412, "Precondition Failed"},
        {413, "Payload Too Large"},
        {414, "URI Too Long"},
        {415, "Unsupported Media Type"},
        {416, "Range Not Satisfiable"},
        {417, "Expectation Failed"},
        {418, "I'm a teapot"},
        {421, "Misdirected Request"},
        {422, "Unprocessable Entity"},
        {423, "Locked"},
        {424, "Failed Dependency"},
        {426, "Upgrade Required"},
        {428, "Precondition Required"},
        {429, "Too Many Requests"},
        {431, "Request Header Fields Too Large"},
        {451, "Unavailable For Legal Reasons"},
        {500, "Internal Server Error"},
        {501, "Not Implemented"},
        {502, "Bad Gateway"},
        {503, "Service Unavailable"},
        {504, "Gateway Timeout"},
        {505, "HTTP Version Not Supported"},
        {506, "Variant Also Negotiates"},
        {507, "Insufficient Storage"},
        {508, "Loop Detected"},
        {510, "Not Extended"},
        {511, "Network Authentication Required"}};
    auto it = phrases.find(status);
    return it == phrases.end() ? "" : it->second;
}

// --- data: URLs ----------------------------------------------------------------------------

constexpr std::string_view kAsciiSpace = " \t\n\f\r";

std::string_view trimmed(std::string_view s) {
    size_t first = s.find_first_not_of(kAsciiSpace);
    if (first == std::string_view::npos) return {};
    return s.substr(first, s.find_last_not_of(kAsciiSpace) - first + 1);
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A '%' that does not start an escape stays as it is.
std::string percentDecoded(std::string_view s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        int high = -1, low = -1;
        if (s[i] == '%' && i + 2 < s.size()) {
            high = hexDigit(s[i + 1]);
            low = hexDigit(s[i + 2]);
        }
        if (high < 0 || low < 0) {
            out += s[i];
            continue;
        }
        out += char(high << 4 | low);
        i += 2;
    }
    return out;
}

// Base64 that tolerates white space and missing padding, as data: URLs are written by hand.
std::optional<std::string> base64Decoded(std::string_view text) {
    std::string s;
    for (char c : text)
        if (kAsciiSpace.find(c) == std::string_view::npos) s += c;
    if (s.size() % 4 == 0 && s.ends_with('=')) s.pop_back();
    if (s.size() % 4 == 0 && s.ends_with('=')) s.pop_back();
    if (s.size() % 4 == 1) return std::nullopt;
    constexpr std::string_view alphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    uint32_t bits = 0;
    int count = 0;
    for (char c : s) {
        size_t value = alphabet.find(c);
        if (value == std::string_view::npos) return std::nullopt;
        bits = bits << 6 | uint32_t(value);
        count += 6;
        if (count >= 8) {
            count -= 8;
            out += char((bits >> count) & 0xFF);
        }
    }
    return out;
}

// `rest` is what follows "data:", without the fragment.
Response dataUrlResponse(std::string_view rest) {
    size_t comma = rest.find(',');
    if (comma == std::string_view::npos) throw FetchError("failed to process data url");
    std::string mediaType(trimmed(rest.substr(0, comma)));
    std::string body = percentDecoded(rest.substr(comma + 1));

    // A trailing ";base64" (any case, spaces allowed before it) marks an encoded body.
    std::string lower = lowered(mediaType);
    if (lower.ends_with("base64")) {
        size_t end = lower.find_last_not_of(' ', lower.size() - 7);
        if (end != std::string::npos && lower[end] == ';') {
            mediaType = std::string(trimmed(std::string_view(mediaType).substr(0, end)));
            auto decoded = base64Decoded(body);
            if (!decoded) throw FetchError("failed to decode data url into bytes");
            body = std::move(*decoded);
        }
    }
    if (mediaType.starts_with(';')) mediaType = "text/plain" + mediaType;
    if (mediaType.empty()) mediaType = "text/plain;charset=US-ASCII";
    // A placeholder: the caller expects an http URL, and a data: URL may be huge.
    return {200, {{"content-type", mediaType}}, "http://localhost/", std::move(body)};
}

// --- checking a request ----------------------------------------------------------------------

std::optional<uint32_t> optionalU32(const json::object& args, std::string_view name) {
    const json::value* v = args.if_contains(name);
    if (!v || v->is_null()) return std::nullopt;
    return v->to_number<uint32_t>();
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && lowered(a) == lowered(b);
}

StoredRequest prepare(const json::object& args) {
    std::string method(args.at("method").get_string());
    if (!isToken(method)) throw FetchError("invalid HTTP method");

    std::string url(args.at("url").get_string());
    auto parsed = boost::urls::parse_uri(url);
    if (!parsed)
        throw FetchError(boost::urls::parse_relative_ref(url)
                             ? "relative URL without a base"
                             : "invalid URL: " + parsed.error().message());

    std::map<std::string, std::string> headers;
    for (const auto& pair : args.at("headers").get_array())
        headers[std::string(pair.at(0).get_string())] = std::string(pair.at(1).get_string());

    std::string scheme = lowered(parsed->scheme());
    if (scheme == "data") {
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
                           std::nullopt,
                           optionalU32(args, "connectTimeout"),
                           optionalU32(args, "maxRedirections")};
    if (const json::value* data = args.if_contains("data"); data && !data->is_null()) {
        request.body.emplace();
        for (const auto& byte : data->get_array())
            request.body->push_back(char(byte.to_number<uint8_t>()));
    }
    if (!request.body && (method == "POST" || method == "PUT")) headers["content-length"] = "0";
    if (headers.contains("range")) headers["accept-encoding"] = "identity";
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

// --- the transfer thread ------------------------------------------------------------------

// Runs every network transfer with libcurl's multi interface on one thread of its own, so
// no runtime thread waits on the network. Completions run on that thread.
class TransferThread {
public:
    TransferThread();
    ~TransferThread();
    TransferThread(const TransferThread&) = delete;
    TransferThread& operator=(const TransferThread&) = delete;

    // Queues the transfer; `done` gets its outcome once, even when the thread stops first.
    void start(NetworkRequest request, Completion done);
    // Fails what is in flight and joins the thread; later starts fail at once. Called by one
    // owner at a time.
    void stop();

private:
    struct Transfer;
    struct Queued {
        NetworkRequest request;
        Completion done;
    };

    void run();
    void begin(Queued queued);
    void finish(CURL* easy, CURLcode result);
    void abandonAll();

    CURLM* multi_ = nullptr;
    std::mutex mutex_; // guards queued_ and stopping_
    std::vector<Queued> queued_;
    bool stopping_ = false;
    std::map<CURL*, std::unique_ptr<Transfer>> active_; // touched by the thread only
    std::thread thread_;
};

struct TransferThread::Transfer {
    NetworkRequest request; // libcurl reads the URL and body from here while it runs
    Completion done;
    CURL* easy = curl_easy_init();
    curl_slist* headers = nullptr;
    std::string received;
    char error[CURL_ERROR_SIZE] = {};

    Transfer(NetworkRequest r, Completion d) : request(std::move(r)), done(std::move(d)) {}
    ~Transfer() {
        curl_easy_cleanup(easy);
        curl_slist_free_all(headers);
    }
    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;

    static size_t collect(char* data, size_t size, size_t count, void* self) {
        static_cast<Transfer*>(self)->received.append(data, size * count);
        return size * count;
    }

    std::string failure(CURLcode result) const {
        return error[0] ? std::string(error) : std::string(curl_easy_strerror(result));
    }

    CURLcode configure() {
        if (!easy) return CURLE_OUT_OF_MEMORY;
        for (const auto& line : request.headerLines) {
            curl_slist* grown = curl_slist_append(headers, line.c_str());
            if (!grown) return CURLE_OUT_OF_MEMORY;
            headers = grown;
        }
        CURLcode result = CURLE_OK;
        auto set = [&](CURLoption option, auto value) {
            if (result == CURLE_OK) result = curl_easy_setopt(easy, option, value);
        };
        set(CURLOPT_URL, request.url.c_str());
        set(CURLOPT_PROTOCOLS_STR, "http,https");
        set(CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
        set(CURLOPT_NOSIGNAL, 1L);
        set(CURLOPT_ERRORBUFFER, error);
        set(CURLOPT_HTTPHEADER, headers);
        set(CURLOPT_WRITEFUNCTION, &Transfer::collect);
        set(CURLOPT_WRITEDATA, this);

        const std::string& method = request.method;
        const auto& body = request.body;
        if (body) {
            set(CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(body->size()));
            set(CURLOPT_POSTFIELDS, body->data());
        }
        // libcurl's own GET, HEAD and POST keep the usual method changes on redirects.
        if (method == "HEAD" && !body)
            set(CURLOPT_NOBODY, 1L);
        else if (!(method == "GET" && !body) && !(method == "POST" && body))
            set(CURLOPT_CUSTOMREQUEST, method.c_str());

        if (request.connectTimeoutMs)
            set(CURLOPT_CONNECTTIMEOUT_MS, long(*request.connectTimeoutMs));
        uint32_t redirections = request.maxRedirections.value_or(kDefaultRedirections);
        set(CURLOPT_FOLLOWLOCATION, redirections > 0 ? 1L : 0L);
        set(CURLOPT_MAXREDIRS, long(redirections));
        return result;
    }

    // The final response: after redirects, libcurl's last request holds its headers.
    Response response() {
        Response r;
        long status = 0;
        char* url = nullptr;
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
        curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &url);
        r.status = uint16_t(status);
        r.url = url ? url : request.url;
        for (curl_header* h = nullptr; (h = curl_easy_nextheader(easy, CURLH_HEADER, -1, h));)
            r.headers.emplace_back(lowered(h->name), h->value);
        r.body = std::move(received);
        return r;
    }
};

TransferThread::TransferThread() {
    static const CURLcode global = curl_global_init(CURL_GLOBAL_DEFAULT);
    multi_ = global == CURLE_OK ? curl_multi_init() : nullptr;
    if (!multi_) throw std::runtime_error("cannot start libcurl");
    thread_ = std::thread([this] { run(); });
}

TransferThread::~TransferThread() {
    stop();
    curl_multi_cleanup(multi_);
}

void TransferThread::start(NetworkRequest request, Completion done) {
    {
        std::lock_guard lock(mutex_);
        if (!stopping_) {
            queued_.push_back({std::move(request), std::move(done)});
            done = nullptr;
        }
    }
    if (done) return done({kStopped, {}});
    curl_multi_wakeup(multi_);
}

void TransferThread::stop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    curl_multi_wakeup(multi_);
    if (thread_.joinable()) thread_.join();
}

void TransferThread::run() {
    for (;;) {
        std::vector<Queued> arrived;
        {
            std::lock_guard lock(mutex_);
            if (stopping_) break;
            arrived.swap(queued_);
        }
        for (auto& queued : arrived)
            begin(std::move(queued));

        int running = 0;
        curl_multi_perform(multi_, &running);
        int left = 0;
        while (CURLMsg* message = curl_multi_info_read(multi_, &left))
            if (message->msg == CURLMSG_DONE)
                finish(message->easy_handle, message->data.result); // copies what it needs
        curl_multi_poll(multi_, nullptr, 0, kIdlePollMs, nullptr);
    }
    abandonAll();
}

void TransferThread::begin(Queued queued) {
    auto transfer = std::make_unique<Transfer>(std::move(queued.request), std::move(queued.done));
    CURLcode result = transfer->configure();
    if (result != CURLE_OK) return transfer->done({transfer->failure(result), {}});
    if (CURLMcode added = curl_multi_add_handle(multi_, transfer->easy); added != CURLM_OK)
        return transfer->done({curl_multi_strerror(added), {}});
    CURL* easy = transfer->easy;
    active_.emplace(easy, std::move(transfer));
}

void TransferThread::finish(CURL* easy, CURLcode result) {
    auto node = active_.extract(easy);
    curl_multi_remove_handle(multi_, easy);
    Transfer& transfer = *node.mapped();
    if (result != CURLE_OK) return transfer.done({transfer.failure(result), {}});
    transfer.done({{}, transfer.response()});
}

void TransferThread::abandonAll() {
    for (auto& [easy, transfer] : active_)
        curl_multi_remove_handle(multi_, easy);
    auto abandoned = std::move(active_);
    std::vector<Queued> queued;
    {
        std::lock_guard lock(mutex_);
        queued.swap(queued_);
    }
    for (auto& [easy, transfer] : abandoned)
        transfer->done({kStopped, {}});
    for (auto& q : queued)
        q.done({kStopped, {}});
}

// --- the tables behind the commands --------------------------------------------------------

// Requests waiting to be sent and bodies waiting to be read, by request id. The lock is held
// only to insert, remove or replace.
class FetchTables {
public:
    uint32_t add(StoredRequest request) {
        uint32_t rid = nextId_.fetch_add(1); // wraps around, as ids are u32
        std::lock_guard lock(mutex_);
        requests_.insert_or_assign(rid, std::move(request));
        return rid;
    }
    std::optional<StoredRequest> takeRequest(uint32_t rid) { return take(requests_, rid); }
    bool cancel(uint32_t rid) {
        std::lock_guard lock(mutex_);
        auto it = requests_.find(rid);
        if (it == requests_.end()) return false;
        it->second = Canceled{};
        return true;
    }
    void putBody(uint32_t rid, std::string body) {
        std::lock_guard lock(mutex_);
        bodies_.insert_or_assign(rid, std::move(body));
    }
    std::optional<std::string> takeBody(uint32_t rid) { return take(bodies_, rid); }

private:
    template <class T> std::optional<T> take(std::map<uint32_t, T>& table, uint32_t rid) {
        std::lock_guard lock(mutex_);
        auto node = table.extract(rid);
        if (node.empty()) return std::nullopt;
        return std::move(node.mapped());
    }

    std::mutex mutex_;
    std::map<uint32_t, StoredRequest> requests_;
    std::map<uint32_t, std::string> bodies_;
    std::atomic<uint32_t> nextId_{0};
};

// The transfer thread completes sends holding only the tables, so the state (and the join in
// its destructor) never ends on that thread.
struct FetchState {
    std::shared_ptr<FetchTables> tables = std::make_shared<FetchTables>();
    TransferThread transfers;
};

// Stops the transfer thread when its owner lets go, while the commands may still hold the state.
struct FetchHandle {
    explicit FetchHandle(std::shared_ptr<FetchState> s) : state(std::move(s)) {}
    FetchHandle(const FetchHandle&) = delete;
    FetchHandle& operator=(const FetchHandle&) = delete;
    ~FetchHandle() { state->transfers.stop(); }

    std::shared_ptr<FetchState> state;
};

Json invalidId(uint32_t rid) {
    return json::string("invalid request id: " + std::to_string(rid));
}

uint32_t requestId(const json::object& args) {
    return args.at("rid").to_number<uint32_t>();
}

// Keeps the body for fetch_read_body and answers with the rest.
void answer(FetchTables& tables, uint32_t rid, Response response, const Reply& reply) {
    json::array headers;
    for (auto& [name, value] : response.headers) {
        if (!isUtf8(name)) return reply.reject(json::string("a response header name is not UTF-8"));
        if (!isUtf8(value))
            return reply.reject(
                json::string("the value of response header " + name + " is not UTF-8"));
        headers.push_back(json::array{json::string(name), json::string(value)});
    }
    json::object result{{"status", response.status},
                        {"statusText", reasonPhrase(response.status)},
                        {"headers", std::move(headers)},
                        {"url", response.url}};
    tables.putBody(rid, std::move(response.body));
    reply.resolve(std::move(result));
}

} // namespace

std::shared_ptr<void> registerHttpFetch(HostServer& server) {
    auto state = std::make_shared<FetchState>();
    std::shared_ptr<FetchTables> tables = state->tables;

    server.addCommand("fetch",
                      {{"method", ArgKind::String},
                       {"url", ArgKind::String},
                       {"headers", ArgKind::StringPairs},
                       {"data", ArgKind::Bytes, true},
                       {"connectTimeout", ArgKind::U32, true},
                       {"maxRedirections", ArgKind::U32, true}},
                      [tables](const json::object& args, Reply reply) {
                          StoredRequest request;
                          try {
                              request = prepare(args);
                          } catch (const FetchError& e) {
                              return reply.reject(json::string(e.what()));
                          }
                          reply.resolve(tables->add(std::move(request)));
                      });

    server.addCommand(
        "fetch_send", {{"rid", ArgKind::U32}}, [state](const json::object& args, Reply reply) {
            uint32_t rid = requestId(args);
            auto request = state->tables->takeRequest(rid);
            if (!request) return reply.reject(invalidId(rid));
            if (std::holds_alternative<Canceled>(*request))
                return reply.reject(json::string("Request canceled"));
            if (auto* ready = std::get_if<Response>(&*request))
                return answer(*state->tables, rid, std::move(*ready), reply);
            state->transfers.start(std::move(std::get<NetworkRequest>(*request)),
                                   [tables = state->tables, rid, reply](Outcome outcome) {
                                       if (!outcome.error.empty())
                                           return reply.reject(json::string(outcome.error));
                                       answer(*tables, rid, std::move(outcome.response), reply);
                                   });
        });

    server.addCommand("fetch_read_body", {{"rid", ArgKind::U32}},
                      [tables](const json::object& args, Reply reply) {
                          uint32_t rid = requestId(args);
                          auto body = tables->takeBody(rid);
                          if (!body) return reply.reject(invalidId(rid));
                          json::array bytes;
                          bytes.reserve(body->size());
                          for (char c : *body)
                              bytes.push_back(static_cast<unsigned char>(c));
                          reply.resolve(std::move(bytes));
                      });

    server.addCommand("fetch_cancel", {{"rid", ArgKind::U32}},
                      [tables](const json::object& args, Reply reply) {
                          uint32_t rid = requestId(args);
                          if (!tables->cancel(rid)) return reply.reject(invalidId(rid));
                          reply.resolve(nullptr);
                      });

    return std::make_shared<FetchHandle>(state);
}

} // namespace lattiscope::host

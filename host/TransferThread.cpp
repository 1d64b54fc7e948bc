#include "host/TransferThread.h"

#include "host/AsciiCase.h"

#include <algorithm>
#include <curl/curl.h>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace lattiscope::host {

namespace {

constexpr const char* kStopped = "the fetch service has stopped";
constexpr uint32_t kDefaultRedirections = 10;
// An answer that never ends (a radio stream) must not take all memory: past this the
// transfer fails.
constexpr size_t kBodyLimitBytes = size_t(64) << 20;
constexpr const char* kBodyLimitText = "64 MiB";
// One read takes in a body of up to 64 KiB, where the default of 16 KiB needs four turns of
// the loop.
constexpr long kReadBufferSize = 64 * 1024;
constexpr int kIdlePollMs = 10000; // libcurl shortens it when a transfer needs a timer
// A server that accepts and never answers, or a link gone half-open after a network change
// or a suspend, would hold a request for ever: connecting has a limit, a transfer with no
// byte moving for the stall time fails, and idle connections are probed.
constexpr uint32_t kDefaultConnectTimeoutMs = 15000;
constexpr uint32_t kDefaultStallTimeoutMs = 30000;
constexpr long kKeepAliveIdleSeconds = 30;

} // namespace

using Outcome = TransferThread::Outcome;

// The libcurl multi loop and its thread. Completions run on that thread.
class TransferThread::Loop {
public:
    Loop();
    ~Loop();
    Loop(const Loop&) = delete;
    Loop& operator=(const Loop&) = delete;

    // Queues the transfer; `done` gets its outcome once, even when the thread stops first.
    void start(NetworkRequest request, Completion done);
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

struct TransferThread::Loop::Transfer {
    NetworkRequest request; // libcurl reads the URL and body from here while it runs
    Completion done;
    CURL* easy = curl_easy_init();
    curl_slist* headers = nullptr;
    std::string received;
    char error[CURL_ERROR_SIZE] = {};
    bool tooLarge = false;

    Transfer(NetworkRequest r, Completion d) : request(std::move(r)), done(std::move(d)) {}
    ~Transfer() {
        curl_easy_cleanup(easy);
        curl_slist_free_all(headers);
    }
    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;

    static size_t collect(char* data, size_t size, size_t count, void* self) {
        auto* transfer = static_cast<Transfer*>(self);
        if (transfer->received.empty()) transfer->reserveForBody();
        if (size * count > kBodyLimitBytes - transfer->received.size()) {
            transfer->tooLarge = true;
            return CURL_WRITEFUNC_ERROR; // ends the transfer
        }
        transfer->received.append(data, size * count);
        return size * count;
    }

    // Room for the body the server announced, so it is not copied as it grows; a length
    // beyond the limit reserves nothing up front.
    void reserveForBody() {
        curl_off_t length = -1;
        curl_easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
        if (length > 0 && size_t(length) <= kBodyLimitBytes) received.reserve(size_t(length));
    }

    std::string failure(CURLcode result) const {
        if (tooLarge)
            return "The answer from " + answeringHost() + " is larger than " + kBodyLimitText;
        const std::string detail =
            error[0] ? std::string(error) : std::string(curl_easy_strerror(result));
        // What a user can act on first, in words; the transfer's own text after it.
        switch (result) {
        case CURLE_OPERATION_TIMEDOUT:
            return answeringHost() + " did not answer in time (" + detail + ")";
        case CURLE_COULDNT_RESOLVE_HOST:
            return "Offline, or no such address: " + answeringHost() + " could not be looked up (" +
                   detail + ")";
        case CURLE_COULDNT_CONNECT:
            return answeringHost() + " cannot be reached: nothing accepts the connection (" +
                   detail + ")";
        default:
            return detail;
        }
    }

    // The host of the last request, after redirects.
    std::string answeringHost() const {
        char* url = nullptr;
        curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &url);
        std::string host;
        if (CURLU* parsed = curl_url()) {
            char* part = nullptr;
            if (curl_url_set(parsed, CURLUPART_URL, url ? url : request.url.c_str(), 0) ==
                    CURLUE_OK &&
                curl_url_get(parsed, CURLUPART_HOST, &part, 0) == CURLUE_OK)
                host = part;
            curl_free(part);
            curl_url_cleanup(parsed);
        }
        return host.empty() ? std::string("the server") : host;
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
        set(CURLOPT_BUFFERSIZE, kReadBufferSize);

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

        set(CURLOPT_CONNECTTIMEOUT_MS,
            long(request.connectTimeoutMs.value_or(kDefaultConnectTimeoutMs)));
        // libcurl counts the stall in whole seconds.
        const uint32_t stallMs = request.stallTimeoutMs.value_or(kDefaultStallTimeoutMs);
        set(CURLOPT_LOW_SPEED_LIMIT, 1L);
        set(CURLOPT_LOW_SPEED_TIME, long(std::max<uint32_t>(1, (stallMs + 999) / 1000)));
        set(CURLOPT_TCP_KEEPALIVE, 1L);
        set(CURLOPT_TCP_KEEPIDLE, kKeepAliveIdleSeconds);
        set(CURLOPT_TCP_KEEPINTVL, kKeepAliveIdleSeconds);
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

TransferThread::Loop::Loop() {
    static const CURLcode global = curl_global_init(CURL_GLOBAL_DEFAULT);
    multi_ = global == CURLE_OK ? curl_multi_init() : nullptr;
    if (!multi_) throw std::runtime_error("cannot start libcurl");
    thread_ = std::thread([this] { run(); });
}

TransferThread::Loop::~Loop() {
    stop();
    curl_multi_cleanup(multi_);
}

void TransferThread::Loop::start(NetworkRequest request, Completion done) {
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

void TransferThread::Loop::stop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    curl_multi_wakeup(multi_);
    if (thread_.joinable()) thread_.join();
}

void TransferThread::Loop::run() {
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

void TransferThread::Loop::begin(Queued queued) {
    auto transfer = std::make_unique<Transfer>(std::move(queued.request), std::move(queued.done));
    CURLcode result = transfer->configure();
    if (result != CURLE_OK) return transfer->done({transfer->failure(result), {}});
    if (CURLMcode added = curl_multi_add_handle(multi_, transfer->easy); added != CURLM_OK)
        return transfer->done({curl_multi_strerror(added), {}});
    CURL* easy = transfer->easy;
    active_.emplace(easy, std::move(transfer));
}

void TransferThread::Loop::finish(CURL* easy, CURLcode result) {
    auto node = active_.extract(easy);
    curl_multi_remove_handle(multi_, easy);
    Transfer& transfer = *node.mapped();
    if (result != CURLE_OK) return transfer.done({transfer.failure(result), {}});
    transfer.done({{}, transfer.response()});
}

void TransferThread::Loop::abandonAll() {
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

TransferThread::TransferThread() : loop_(std::make_unique<Loop>()) {}

TransferThread::~TransferThread() = default;

void TransferThread::stop() {
    loop_->stop();
}

void TransferThread::start(NetworkRequest request, Completion done) {
    loop_->start(std::move(request), std::move(done));
}

} // namespace lattiscope::host

// Timings of HTTP through the host's bridge, set against the same requests made with plain
// libcurl. Both talk to a local test server; the difference is what the bridge costs per
// request. A burst of concurrent requests shows the bridge's throughput.

#include "BenchTiming.h"
#include "TestHttpServer.h"
#include "apps/common/EmbeddedHost.h"
#include "core/Error.h"
#include "core/ExecutionContext.h"
#include "core/Fetch.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <curl/curl.h>
#include <string>

using namespace lattiscope;

namespace {

using namespace lattiscope::bench;

constexpr int kSequential = 2000;
constexpr int kConcurrent = 200;

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "http_bench: %s\n", what.c_str());
    std::abort();
}

void checkResponse(int status, const std::string& body) {
    if (status != 404 || body != "missing")
        fail("unexpected response: status " + std::to_string(status) + ", body \"" + body + "\"");
}

// Runs the event loop until the counter reaches the target; the bridge's replies arrive on it.
void runUntil(const int& done, int target) {
    while (done < target)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
}

Task<void> fetchOne(HostBridge& bridge, QString url, int& done) {
    FetchRequest request;
    request.url = std::move(url);
    try {
        FetchResponse response = co_await fetchThroughHost(bridge, std::move(request));
        checkResponse(response.status, response.body.toStdString());
    } catch (const Error& e) {
        // spawnDetached would only log it; a failed request must stop the benchmark.
        fail(std::string("bridge fetch failed: ") + e.what());
    }
    ++done;
}

Task<void> fetchSequence(HostBridge& bridge, QString url, int count, int& done) {
    for (int i = 0; i < count; ++i) {
        FetchRequest request;
        request.url = url;
        FetchResponse response = co_await fetchThroughHost(bridge, std::move(request));
        checkResponse(response.status, response.body.toStdString());
        ++done;
    }
}

size_t appendBody(char* data, size_t size, size_t count, void* out) {
    static_cast<std::string*>(out)->append(data, size * count);
    return size * count;
}

double timeBridgeSequential(HostBridge& bridge, const QString& url) {
    int done = 0;
    const auto start = Clock::now();
    // One task awaiting each request in turn, so no two are ever in flight together.
    spawnDetached([](HostBridge& b, QString u, int& d) -> Task<void> {
        try {
            co_await fetchSequence(b, u, kSequential, d);
        } catch (const Error& e) {
            fail(std::string("bridge fetch failed: ") + e.what());
        }
    }(bridge, url, done));
    runUntil(done, kSequential);
    return secondsSince(start);
}

double timeCurlSequential(const std::string& url) {
    CURL* curl = curl_easy_init();
    if (!curl) fail("curl_easy_init failed");
    std::string body;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, appendBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
    const auto start = Clock::now();
    for (int i = 0; i < kSequential; ++i) {
        body.clear();
        if (CURLcode rc = curl_easy_perform(curl); rc != CURLE_OK)
            fail(std::string("curl failed: ") + curl_easy_strerror(rc));
        long status = 0;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        checkResponse(static_cast<int>(status), body);
    }
    const double seconds = secondsSince(start);
    curl_easy_cleanup(curl);
    return seconds;
}

double timeBridgeConcurrent(HostBridge& bridge, const QString& url) {
    int done = 0;
    const auto start = Clock::now();
    for (int i = 0; i < kConcurrent; ++i)
        spawnDetached(fetchOne(bridge, url, done));
    runUntil(done, kConcurrent);
    return secondsSince(start);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    curl_global_init(CURL_GLOBAL_DEFAULT);
    {
        testing::TestHttpServer server;
        EmbeddedHost host;
        const std::string url = server.url("/missing");
        const QString qurl = QString::fromStdString(url);

        const double bridge = timeBridgeSequential(host.bridge(), qurl);
        const double plain = timeCurlSequential(url);
        std::printf("sequential GET x%d\n", kSequential);
        std::printf("  bridge: %8.3f s  %8.1f us/request\n", bridge, bridge / kSequential * 1e6);
        std::printf("  curl:   %8.3f s  %8.1f us/request\n", plain, plain / kSequential * 1e6);
        std::printf("  ratio bridge/curl: %.2f\n", bridge / plain);

        const double burst = timeBridgeConcurrent(host.bridge(), qurl);
        std::printf("concurrent GET x%d through the bridge: %.3f s, %.0f requests/s\n", kConcurrent,
                    burst, kConcurrent / burst);
    }
    curl_global_cleanup();
    return 0;
}

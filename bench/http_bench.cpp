// Timings of HTTP through the host's bridge, set against the same requests made with plain
// libcurl. Both talk to a local test server on threads of its own with connections kept
// alive, so the difference is what the bridge costs per request. Bridge and curl take turns
// in rounds and the median ratio is printed: a busy machine slows both alike. A burst of
// concurrent requests shows the bridge's throughput.

#include "BenchTiming.h"
#include "TestHttpServer.h"
#include "apps/common/EmbeddedHost.h"
#include "core/engine/ExecutionContext.h"
#include "core/services/Fetch.h"
#include "core/values/Error.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <curl/curl.h>
#include <string>
#include <vector>

using namespace lattiscope;

namespace {

using namespace lattiscope::bench;
using testing::TestHttpServer;

constexpr int kRounds = 7;
constexpr int kConcurrent = 200;
constexpr double kGoal = 1.5; // bridge/curl, sequential

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "http_bench: %s\n", what.c_str());
    std::abort();
}

// What one benchmarked route answers, and how many requests a round makes to it.
struct Route {
    const char* name;
    std::string path;
    int status;
    std::string body;
    int perRound;
};

void check(const Route& route, int status, std::string_view body) {
    if (status != route.status || body != route.body)
        fail(std::string("unexpected response from ") + route.path + ": status " +
             std::to_string(status) + ", " + std::to_string(body.size()) + " bytes");
}

// Runs the event loop until the counter reaches the target; the bridge's replies arrive on it.
void runUntil(const int& done, int target) {
    while (done < target)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
}

Task<void> fetchOne(HostBridge& bridge, const Route& route, QString url, int& done) {
    FetchRequest request;
    request.url = std::move(url);
    try {
        FetchResponse response = co_await fetchThroughHost(bridge, std::move(request));
        check(route, response.status, std::string_view(response.body.data(), response.body.size()));
    } catch (const Error& e) {
        // spawnDetached would only log it; a failed request must stop the benchmark.
        fail(std::string("bridge fetch failed: ") + e.what());
    }
    ++done;
}

// One task awaiting each request in turn, so no two are ever in flight together.
Task<void> fetchSequence(HostBridge& bridge, const Route& route, QString url, int& done) {
    for (int i = 0; i < route.perRound; ++i) {
        int before = done;
        co_await fetchOne(bridge, route, url, done);
        if (done != before + 1) fail("a request did not finish");
    }
}

double timeBridgeSequential(HostBridge& bridge, const Route& route, const QString& url) {
    int done = 0;
    const auto start = Clock::now();
    spawnDetached(fetchSequence(bridge, route, url, done));
    runUntil(done, route.perRound);
    return secondsSince(start);
}

size_t appendBody(char* data, size_t size, size_t count, void* out) {
    static_cast<std::string*>(out)->append(data, size * count);
    return size * count;
}

// One easy handle for the whole round, so the connection is reused as the bridge's is.
double timeCurlSequential(const Route& route, const std::string& url) {
    CURL* curl = curl_easy_init();
    if (!curl) fail("curl_easy_init failed");
    std::string body;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, appendBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
    const auto start = Clock::now();
    for (int i = 0; i < route.perRound; ++i) {
        body.clear();
        if (CURLcode rc = curl_easy_perform(curl); rc != CURLE_OK)
            fail(std::string("curl failed: ") + curl_easy_strerror(rc));
        long status = 0;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        check(route, static_cast<int>(status), body);
    }
    const double seconds = secondsSince(start);
    curl_easy_cleanup(curl);
    return seconds;
}

void compareSequential(HostBridge& bridge, const Route& route, const std::string& url) {
    const QString qurl = QString::fromStdString(url);
    timeBridgeSequential(bridge, route, qurl); // warms connections and caches
    timeCurlSequential(route, url);
    std::vector<double> bridgeTimes, curlTimes, ratios;
    for (int round = 0; round < kRounds; ++round) {
        bridgeTimes.push_back(timeBridgeSequential(bridge, route, qurl));
        curlTimes.push_back(timeCurlSequential(route, url));
        ratios.push_back(bridgeTimes.back() / curlTimes.back());
    }
    const double perRequest = 1e6 / route.perRound;
    const double ratio = median(ratios);
    std::printf("sequential GET, %s (%d rounds of %d, medians)\n", route.name, kRounds,
                route.perRound);
    std::printf("  bridge: %8.1f us/request\n", median(bridgeTimes) * perRequest);
    std::printf("  curl:   %8.1f us/request\n", median(curlTimes) * perRequest);
    std::printf("  ratio bridge/curl: %.2f (goal <= %.1f: %s)\n", ratio, kGoal,
                ratio <= kGoal ? "met" : "missed");
}

double timeBridgeConcurrent(HostBridge& bridge, const Route& route, const QString& url) {
    int done = 0;
    const auto start = Clock::now();
    for (int i = 0; i < kConcurrent; ++i)
        spawnDetached(fetchOne(bridge, route, url, done));
    runUntil(done, kConcurrent);
    return secondsSince(start);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    curl_global_init(CURL_GLOBAL_DEFAULT);
    {
        const Route small{"small body", "/missing", 404, "missing", 1000};
        const Route large{"64 KiB body", "/bytes?n=65536", 200, TestHttpServer::bytes(64 * 1024),
                          300};
        TestHttpServer server({}, 2);
        EmbeddedHost host;

        compareSequential(host.bridge(), small, server.url(small.path));
        compareSequential(host.bridge(), large, server.url(large.path));

        const double burst = timeBridgeConcurrent(host.bridge(), small,
                                                  QString::fromStdString(server.url(small.path)));
        std::printf("concurrent GET x%d through the bridge, small body: %.3f s, %.0f requests/s\n",
                    kConcurrent, burst, kConcurrent / burst);
    }
    curl_global_cleanup();
    return 0;
}

#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace lattiscope::testing {

// A small HTTP/1.1 server on 127.0.0.1 (an ephemeral port), serving on threads of its own
// (one unless asked for more), connections kept alive:
//   /echo      200, the request as JSON {method, target, headers: [[lower-case name, value]],
//              body}
//   /redirect  302 to /echo
//   /missing   404, body "missing"
//   /slow      200 after 300 ms, body "slow"
//   /headers   200 with two set-cookie headers, "a=1" then "b=2"
//   /latin1    200 with a header x-name whose value is not UTF-8
//   /raw       200, the request's body as it came
//   /bytes?n=N 200, bytes(N)
// A stand-in for a remote service adds its own routes in front of these.
class TestHttpServer {
public:
    struct Exchange {
        std::string method, target, body;
        std::vector<std::pair<std::string, std::string>> headers; // lower-case names
        std::optional<std::string> header(const std::string& name) const {
            for (const auto& [n, v] : headers)
                if (n == name) return v;
            return std::nullopt;
        }
    };
    struct Reply {
        int status = 200;
        std::string body;
        std::string contentType = "application/json";
        std::vector<std::pair<std::string, std::string>> headers = {}; // sent as they stand
        int delayMs = 0; // answered after this long, other requests meanwhile
    };
    // Answers a request, or none to leave it to the routes above. Runs on the server's threads,
    // on several at once when it has more than one.
    using Routes = std::function<std::optional<Reply>(const Exchange&)>;

    explicit TestHttpServer(Routes routes = {}, int threads = 1);
    ~TestHttpServer(); // stops serving and joins its threads
    TestHttpServer(const TestHttpServer&) = delete;
    TestHttpServer& operator=(const TestHttpServer&) = delete;

    // "http://127.0.0.1:<port>" followed by the path.
    std::string url(const std::string& path) const;
    // How many requests it has read so far.
    int requestsSeen() const;

    // N bytes running through every byte value (NULs and bytes that are no UTF-8 among
    // them), so a body that is not carried exactly shows.
    static std::string bytes(size_t size);

    // A port on 127.0.0.1 where nothing listens (it was bound and released).
    static uint16_t closedPort();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace lattiscope::testing

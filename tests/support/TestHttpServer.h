#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace lattiscope::testing {

// A small HTTP/1.1 server on 127.0.0.1 (an ephemeral port), serving on its own thread:
//   /echo      200, the request as JSON {method, target, headers: [[lower-case name, value]],
//              body}
//   /redirect  302 to /echo
//   /missing   404, body "missing"
//   /slow      200 after 300 ms, body "slow"
//   /headers   200 with two set-cookie headers, "a=1" then "b=2"
//   /latin1    200 with a header x-name whose value is not UTF-8
class TestHttpServer {
public:
    TestHttpServer();
    ~TestHttpServer(); // stops serving and joins its thread
    TestHttpServer(const TestHttpServer&) = delete;
    TestHttpServer& operator=(const TestHttpServer&) = delete;

    // "http://127.0.0.1:<port>" followed by the path.
    std::string url(const std::string& path) const;
    // How many requests it has read so far.
    int requestsSeen() const;

    // A port on 127.0.0.1 where nothing listens (it was bound and released).
    static uint16_t closedPort();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace lattiscope::testing

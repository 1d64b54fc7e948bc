#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace lattiscope::testing {

// An HTTP/1.1 server on 127.0.0.1 (an ephemeral port), serving on its own thread, whose
// answers a script gives: the stand-in for a remote API. Each answer's body is sent in
// pieces, one chunk of a chunked body per piece, each written on its own; an answer may also
// stop short (closing the connection before its body is complete) or stall (sending nothing
// at all while the client waits).
class ScriptedHttpServer {
public:
    struct Request {
        std::string method, target, body;
        std::vector<std::pair<std::string, std::string>> headers; // lower-case names
        std::string header(const std::string& name) const;
    };
    enum class End { Complete, CutShort, Stall };
    struct Reply {
        int status = 200;
        std::vector<std::pair<std::string, std::string>> headers = {};
        std::vector<std::string> pieces = {};
        End end = End::Complete;
    };
    // Answers the request; `index` counts the requests received before it.
    using Script = std::function<Reply(const Request& request, int index)>;

    explicit ScriptedHttpServer(Script script);
    ~ScriptedHttpServer(); // stops serving and joins its thread
    ScriptedHttpServer(const ScriptedHttpServer&) = delete;
    ScriptedHttpServer& operator=(const ScriptedHttpServer&) = delete;

    // "http://127.0.0.1:<port>" followed by the path.
    std::string url(const std::string& path) const;
    std::vector<Request> requests() const;

private:
    struct Impl;
    std::shared_ptr<Impl> impl_;
};

} // namespace lattiscope::testing

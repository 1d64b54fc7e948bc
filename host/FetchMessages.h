#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace lattiscope::host {

// A checked request, ready for the network.
struct NetworkRequest {
    std::string method;
    std::string url;
    std::vector<std::string> headerLines; // as libcurl takes them: "name: value"
    std::optional<std::string> body;
    std::optional<uint32_t> connectTimeoutMs;
    std::optional<uint32_t> maxRedirections;
    std::optional<uint32_t> stallTimeoutMs;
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

// A request the caller got wrong; its message goes back as the command's error.
struct FetchError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

} // namespace lattiscope::host

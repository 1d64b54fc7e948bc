/*
 * Decides whether a WebSocket upgrade may go on, judged by its Origin header. The origin is
 * normalized first. A missing origin, a file: origin, or an http(s) loopback host followed by
 * nothing or by a numeric port is accepted. Any other origin is accepted only when it matches an
 * entry of the user's list after the same normalization.
 */
#include "host/BrowserOrigin.h"

#include "host/AsciiCase.h"

#include <algorithm>

namespace lattiscope::host {

namespace {

// http(s)://localhost, 127.0.0.1 or [::1] with an optional port, and nothing else: a page at
// "http://localhost.example.com" is someone else's.
bool servedFromThisMachine(std::string_view origin) {
    for (std::string_view scheme : {"http://", "https://"}) {
        if (!origin.starts_with(scheme)) continue;
        std::string_view rest = origin.substr(scheme.size());
        for (std::string_view host : {"localhost", "127.0.0.1", "[::1]"}) {
            // The host must be followed by nothing, or by ':' and at least one digit, so
            // "localhost.example.com" and "localhost:" fail.
            if (!rest.starts_with(host)) continue;
            std::string_view port = rest.substr(host.size());
            return port.empty() || (port.size() > 1 && port[0] == ':' &&
                                    std::all_of(port.begin() + 1, port.end(),
                                                [](char c) { return c >= '0' && c <= '9'; }));
        }
        // A matching scheme with an unlisted host ends the check rather than trying the other
        // scheme.
        return false;
    }
    return false;
}

} // namespace

std::string normalOrigin(std::string_view origin) {
    std::string normal = lowered(origin);
    while (!normal.empty() && normal.back() == '/')
        normal.pop_back();
    return normal;
}

bool pageMayConnect(std::optional<std::string_view> origin,
                    const std::vector<std::string>& alsoAllowed) {
    if (!origin) return true;
    std::string page = normalOrigin(*origin);
    // The page origin is already lower case, so "FILE:" and upper-case hosts match too.
    if (page.starts_with("file:") || servedFromThisMachine(page)) return true;
    return std::any_of(alsoAllowed.begin(), alsoAllowed.end(),
                       [&](const std::string& allowed) { return normalOrigin(allowed) == page; });
}

} // namespace lattiscope::host

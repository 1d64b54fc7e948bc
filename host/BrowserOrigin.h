#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lattiscope::host {

// Whether a WebSocket upgrade may go on, judged by its Origin header. Browsers send Origin;
// native programs (the Stream Deck app, scripts) do not, and are let in. Pages the user opened
// from disk ("null", file://) and pages served from this machine (http(s)://localhost or
// 127.0.0.1, any port: overlays in browser sources) are let in too; any other web page only
// when its origin is one the user allowed for this server. Case and a trailing "/" do not
// matter.
bool pageMayConnect(std::optional<std::string_view> origin,
                    const std::vector<std::string>& alsoAllowed);

// The form origins are compared in: lower case, without a trailing "/".
std::string normalOrigin(std::string_view origin);

} // namespace lattiscope::host

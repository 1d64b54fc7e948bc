#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lattiscope::host {

// Whether a WebSocket upgrade may go on, judged by its Origin header. Browsers send Origin;
// native programs (the Stream Deck app, scripts) do not, and are let in. Pages served from
// this machine (http(s)://localhost, 127.0.0.1 or [::1], any port: overlays in browser
// sources) and pages with a file: origin are let in too; any other web page only when its
// origin is one the user allowed for this server. That includes "null": browsers send it for
// pages opened from disk but also for sandboxed frames and data: pages any site can make, so
// it gets in only when the user listed it. Case and a trailing "/" do not matter.
bool pageMayConnect(std::optional<std::string_view> origin,
                    const std::vector<std::string>& alsoAllowed);

// The form origins are compared in: lower case, without a trailing "/".
std::string normalOrigin(std::string_view origin);

} // namespace lattiscope::host

#pragma once

#include "host/FetchMessages.h"

#include <string_view>

namespace lattiscope::host {

// The response a data: URL stands for: status 200, its media type as "content-type" and its
// decoded body. `rest` is what follows "data:", without the fragment. Throws FetchError
// ("failed to process data url", "failed to decode data url into bytes").
Response dataUrlResponse(std::string_view rest);

} // namespace lattiscope::host

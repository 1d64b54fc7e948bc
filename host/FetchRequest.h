#pragma once

#include "host/FetchMessages.h"

#include <boost/json/object.hpp>

namespace lattiscope::host {

// Turns the arguments of "fetch" (already checked for their kinds) into what sending it will
// do: a network request with its final headers, or the answer to a data: URL. Throws
// FetchError for a method, URL, scheme or header the request cannot have.
StoredRequest prepareRequest(const boost::json::object& args);

} // namespace lattiscope::host

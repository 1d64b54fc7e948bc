#pragma once

#include "host/FetchMessages.h"

#include <boost/json/object.hpp>
#include <optional>
#include <string>

namespace lattiscope::host {

// Turns the arguments of "fetch" or "fetch_exchange" (already checked for their kinds) and the
// body they carry, decoded by the caller, into what sending it will do: a network request with
// its final headers, or the answer to a data: URL. Throws FetchError for a method, URL, scheme
// or header the request cannot have.
StoredRequest prepareRequest(const boost::json::object& args, std::optional<std::string> body);

} // namespace lattiscope::host

#pragma once

#include "core/schemas/Package.h"

namespace lattiscope {

// "HTTP Requests": one request per node through the core's fetch.
std::unique_ptr<Package> createHttpPackage(Core& core);

} // namespace lattiscope

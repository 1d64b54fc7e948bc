#pragma once

#include "core/schemas/Package.h"
#include "packages/kit/PackageEnvironment.h"

namespace lattiscope {

// "HTTP Requests": one request per node through the environment's fetch.
std::unique_ptr<Package> createHttpPackage(const PackageEnvironment& environment);

} // namespace lattiscope

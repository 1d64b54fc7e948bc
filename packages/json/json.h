#pragma once

#include "core/schemas/Package.h"
#include "packages/kit/PackageEnvironment.h"

namespace lattiscope {

// "JSON": the JSON value type and the nodes that convert, parse and query it.
std::unique_ptr<Package> createJsonPackage(const PackageEnvironment& environment);

} // namespace lattiscope

#pragma once

#include "core/schemas/Package.h"
#include "packages/kit/PackageEnvironment.h"

namespace lattiscope {

// "List": creating lists and changing them in place.
std::unique_ptr<Package> createListPackage(const PackageEnvironment& environment);

} // namespace lattiscope

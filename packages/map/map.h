#pragma once

#include "core/schemas/Package.h"
#include "packages/kit/PackageEnvironment.h"

namespace lattiscope {

// "Map": creating maps from text keys, reading and changing them in place.
std::unique_ptr<Package> createMapPackage(const PackageEnvironment& environment);

} // namespace lattiscope

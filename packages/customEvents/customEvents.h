#pragma once

#include "core/schemas/Package.h"
#include "packages/kit/PackageEnvironment.h"

namespace lattiscope {

// "Custom Events": raising the project's own typed events and reacting to them.
std::unique_ptr<Package> createCustomEventsPackage(const PackageEnvironment& environment);

} // namespace lattiscope

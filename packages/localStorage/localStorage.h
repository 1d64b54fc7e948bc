#pragma once

#include "core/schemas/Package.h"
#include "packages/kit/PackageEnvironment.h"

namespace lattiscope {

// "Localstorage": texts and JSON values kept under keys in the environment's store, so
// graphs remember data across restarts. Each node's Key is stored as "value-" + Key.
std::unique_ptr<Package> createLocalStoragePackage(const PackageEnvironment& environment);

} // namespace lattiscope

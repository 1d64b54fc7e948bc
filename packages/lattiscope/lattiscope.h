#pragma once

#include "core/schemas/Package.h"
#include "packages/kit/PackageEnvironment.h"

#include <memory>

namespace lattiscope {

// "Lattiscope": the program's own events, so graphs can react to trouble on air. "Run Failed"
// fires when a run fails (not for a failure inside a "Run Failed" chain, which would feed
// itself); "Connection Changed" when any connection of any package changes its state.
inline constexpr char kLattiscopePackageName[] = "Lattiscope";
std::unique_ptr<Package> createLattiscopePackage(const PackageEnvironment& environment);

} // namespace lattiscope

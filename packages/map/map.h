#pragma once

#include "core/schemas/Package.h"

namespace lattiscope {

// "Map": creating maps from text keys, reading and changing them in place.
std::unique_ptr<Package> createMapPackage(Core& core);

} // namespace lattiscope

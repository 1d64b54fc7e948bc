#pragma once

#include "packages/kit/PackageEnvironment.h"

namespace lattiscope {

class Core;

// The parts of the environment a core provides: HTTP through the core's fetch (looked up per
// request, so a program may set it after registering), printing, the runs that end, and the
// rehearsal. The rest is the program's own, as given.
PackageEnvironment withCore(Core& core, PackageEnvironment environment = {});
RunEnds runEndsOf(Core& core);

} // namespace lattiscope

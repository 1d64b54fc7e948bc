#pragma once

#include "NodeHarness.h"
#include "packages/kit/CoreEnvironment.h"

namespace lattiscope::testing {

// A node harness for packages: each is made as the programs make it, from the environment a
// test gives (store, host, window keys …) with this core's parts filled in (HTTP through
// core.fetch, printing, the runs that end, the rehearsal).
class PackageHarness : public NodeHarness {
protected:
    using NodeHarness::use;
    Package& use(PackageMaker make, const PackageEnvironment& given = {}) {
        return NodeHarness::use([&](Core&) { return make(withCore(core, given)); });
    }
};

} // namespace lattiscope::testing

// Feeds arbitrary bytes to the project file reader. Bad input must end in an Error with a
// message, never a crash; a project that was read must save, and what it saves must read
// again and save to the same bytes.

#include "ProjectHarness.h"

#include <cstdint>

using namespace lattiscope;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static fuzzing::Harness harness;
    std::unique_ptr<Project> project;
    try {
        // No copy: reads past the input are then caught by the address sanitizer.
        project = readProjectText(
            harness.core,
            QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size)));
    } catch (const Error&) {
        return 0; // refused with a message, as bad input should be
    }
    fuzzing::checkRoundTrip(harness.core, *project);
    return 0;
}

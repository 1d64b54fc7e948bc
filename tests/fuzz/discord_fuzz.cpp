// Feeds arbitrary bytes to the Discord Gateway payload reader as one text frame. No frame may
// crash it.

#include "FuzzHarness.h"
#include "packages/discord/GatewayPayload.h"

using namespace lattiscope;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    (void)readGatewayPayload(fuzzing::inputText(data, size));
    return 0;
}

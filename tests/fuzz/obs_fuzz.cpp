// Feeds arbitrary bytes to the OBS WebSocket message reader as one text frame. No frame may
// crash it; the data of a message that was read reads as a request's answer and as a batch's.

#include "FuzzHarness.h"
#include "packages/obs/ObsClient.h"

using namespace lattiscope;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::optional<ObsMessage> message = readObsMessage(fuzzing::inputText(data, size));
    if (!message) return 0;
    (void)obsStatusName(readObsResponse(message->d).code);
    for (const ObsResponse& response : readObsBatchResponses(message->d))
        (void)obsStatusName(response.code);
    return 0;
}

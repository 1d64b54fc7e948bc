// Feeds arbitrary bytes to the Twitch EventSub message reader as one text frame. No frame may
// crash it; a keepalive that was read lies within the bounds Twitch offers.

#include "FuzzHarness.h"
#include "packages/twitch/EventSubMessage.h"

using namespace lattiscope;
using namespace std::chrono_literals;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input = fuzzing::inputText(data, size);
    std::optional<EventSubMessage> message = readEventSubMessage(input);
    if (message && message->session && message->session->keepalive &&
        (*message->session->keepalive < 10s || *message->session->keepalive > 600s))
        fuzzing::fail("a keepalive is out of bounds", input);
    return 0;
}

// Feeds arbitrary bytes to the GoXLR daemon message reader as one text frame, and a patch
// that was read to what raises events from it and what follows the mixer in use. No message
// may crash them. The bytes are read as a JSON Pointer too.

#include "FuzzHarness.h"
#include "packages/goxlr/GoXlrMessages.h"

using namespace lattiscope;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input = fuzzing::inputText(data, size);
    (void)pointerSegments(input);
    auto message = readDaemonMessage(input);
    const auto* read = std::get_if<DaemonMessage>(&message);
    if (!read || read->kind != DaemonMessage::Kind::Patch) return 0;
    (void)patchEvents(read->operations);
    (void)mixerAfterPatch(std::nullopt, read->operations);
    (void)mixerAfterPatch(QString("S210200000000"), read->operations);
    return 0;
}

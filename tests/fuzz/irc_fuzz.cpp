// Feeds arbitrary bytes to the IRC line reader as one chat frame. No line may crash it or
// read outside the frame (the address sanitizer watches); a line that was read has a
// command, and every tag value unescapes. Escaping any text and unescaping it gives the text
// back.

#include "FuzzHarness.h"
#include "packages/twitch/IrcMessage.h"

#include <string>

using namespace lattiscope;
using fuzzing::fail;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view frame = fuzzing::inputText(data, size);
    IrcMessage message;
    forEachIrcLine(frame, [&](std::string_view line) {
        if (!parseIrcLine(line, message)) return;
        if (message.command.empty()) fail("a line was read without a command", line);
        for (const IrcMessage::Tag& tag : message.tags)
            (void)unescapeTagValue(tag.value);
        (void)message.nick();
    });
    const std::string text(frame);
    if (unescapeTagValue(escapeTagValue(text)) != QString::fromStdString(text))
        fail("escaped text does not read back", frame);
    return 0;
}

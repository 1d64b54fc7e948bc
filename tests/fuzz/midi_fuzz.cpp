// Feeds arbitrary bytes to the MIDI message reader as one message, as each kind of message
// the nodes receive. No message may crash it, and a message a kind reads, sent again with
// the values read, must be the same bytes (or be refused, for data bytes outside 0 to 127).

#include "FuzzHarness.h"
#include "core/values/Error.h"
#include "packages/midi/MidiMessages.h"

using namespace lattiscope;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const uint8_t> message(data, size);
    for (const midi::MessageKind& kind : midi::messageKinds()) {
        auto values = midi::decode(kind, message);
        if (!values || kind.direction != midi::Direction::ReceiveAndSend) continue;
        std::vector<int64_t> sent;
        for (size_t i = 0; i < kind.fields.size(); ++i)
            if (kind.fields[i].field != midi::Field::Zero) sent.push_back((*values)[i + 1]);
        std::vector<uint8_t> again;
        try {
            again = midi::encode(kind, (*values)[0], sent);
        } catch (const Error&) {
            continue;
        }
        if (!std::equal(again.begin(), again.end(), message.begin(), message.end()))
            fuzzing::fail("a message read and sent again differs", fuzzing::inputText(data, size));
    }
    return 0;
}

#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

// The MIDI channel messages the nodes receive and send, and how their bytes map to values.
namespace lattiscope::midi {

// Where a value sits in a message [status, b1, b2].
enum class Field {
    First,  // b1, 0 to 127
    Second, // b2, 0 to 127
    Bend,   // b2 × 128 + b1, 0 to 16383
    Zero,   // not in the message: always 0
};

struct DataField {
    const char* id;
    const char* name;
    Field field;
    const char* description;
};

enum class Direction { ReceiveOnly, ReceiveAndSend };

struct MessageKind {
    const char* name;              // "Note On"; the sending node is "Send " + name
    uint8_t nibble;                // the high four bits of the status byte
    size_t length;                 // bytes in the message
    std::vector<DataField> fields; // after the channel
    Direction direction;
    const char* meaning; // what the message usually tells, for the nodes' descriptions
};

const std::vector<MessageKind>& messageKinds();

// The channel and the fields' values of a message of the kind; none for any other message,
// and for a broken one (a data byte past 127).
std::optional<std::vector<int64_t>> decode(const MessageKind& kind,
                                           std::span<const uint8_t> message);

// The message for the channel and the values of the kind's fields (Zero fields take none);
// fails naming the input and its range when a value is outside it, rather than sending
// another message than the one asked for.
std::vector<uint8_t> encode(const MessageKind& kind, int64_t channel,
                            const std::vector<int64_t>& values);

} // namespace lattiscope::midi

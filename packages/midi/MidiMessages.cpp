/*
 * Holds the table of MIDI channel message kinds the nodes know, and turns a kind's bytes into
 * values and back. decode accepts a message only when its length and status nibble match the kind
 * and every data byte is 7-bit, then yields the channel followed by one value per field in table
 * order. encode walks the same fields, skips Zero ones and range-checks each value before packing
 * it. Both rely on the table's field order, so reordering a kind's fields changes what the nodes
 * see and take.
 */
#include "packages/midi/MidiMessages.h"

#include "core/values/Error.h"

#include <algorithm>

namespace lattiscope::midi {

namespace {

// Returns the value unchanged so it can be packed inline; outside 0 to highest it throws an Error
// naming the field, e.g. a velocity of 200 gives "Velocity must be from 0 to 127, not 200".
int64_t checked(const char* name, int64_t value, int64_t highest) {
    if (value < 0 || value > highest)
        throw Error(QString("%1 must be from 0 to %2, not %3").arg(name).arg(highest).arg(value));
    return value;
}

} // namespace

const std::vector<MessageKind>& messageKinds() {
    using enum Field;
    // Built once on first call and never changed, so references to its kinds stay valid for the
    // rest of the program.
    static const std::vector<MessageKind> kinds = {
        {"Note On",
         9,
         3,
         {{"note", "Note", First, "Which key, 0 to 127 (60 is middle C)"},
          {"velocity", "Velocity", Second, "How hard it was struck, 0 to 127"}},
         Direction::ReceiveAndSend,
         "a key or pad was pressed"},
        {"Note Off",
         8,
         3,
         {{"note", "Note", First, "Which key, 0 to 127 (60 is middle C)"},
          {"velocity", "Velocity", Second, "How fast it was let go, 0 to 127"}},
         Direction::ReceiveAndSend,
         "a key or pad was let go"},
        {"Control Change",
         11,
         3,
         {{"control", "Control", First, "Which knob, fader or button, 0 to 127"},
          {"data", "Data", Second, "Its new position, 0 to 127"}},
         Direction::ReceiveAndSend,
         "a knob, fader or button moved"},
        // The message has no second data byte; its Data output is always 0.
        {"Program Change",
         12,
         2,
         {{"program", "Program", First, "The preset chosen, 0 to 127"},
          {"data", "Data", Zero, "Always 0"}},
         Direction::ReceiveAndSend,
         "a preset or patch was chosen"},
        {"Channel Aftertouch",
         13,
         2,
         {{"pressure", "Pressure", First, "How hard the keys are held, 0 to 127"}},
         Direction::ReceiveAndSend,
         "the keys held down are pressed harder or softer"},
        // The note byte is not an output.
        {"Polyphonic Aftertouch",
         10,
         3,
         {{"pressure", "Pressure", Second, "How hard the key is held, 0 to 127"}},
         Direction::ReceiveOnly,
         "one held key is pressed harder or softer"},
        {"Pitch Bend",
         14,
         3,
         {{"delta", "Delta", Bend, "The wheel's position, 0 to 16383 (8192 is the middle)"}},
         Direction::ReceiveAndSend,
         "the pitch wheel moved"},
    };
    return kinds;
}

std::optional<std::vector<int64_t>> decode(const MessageKind& kind,
                                           std::span<const uint8_t> message) {
    // The length check comes first, so message[0] and the data bytes read below are always in
    // range; e.g. [0x93, 60, 100] as Note On passes since 0x93 >> 4 is 9, and decodes to {3, 60,
    // 100}.
    if (message.size() != kind.length || message[0] >> 4 != kind.nibble) return std::nullopt;
    // Data bytes are 7-bit: one with the high bit set is a status byte, and the message is
    // broken rather than a value past 127 (a bend read from it would be another number).
    if (std::any_of(message.begin() + 1, message.end(), [](uint8_t b) { return b & 0x80; }))
        return std::nullopt;
    std::vector<int64_t> values{message[0] & 15};
    for (const DataField& f : kind.fields) {
        switch (f.field) {
        case Field::First:
            values.push_back(message[1]);
            break;
        case Field::Second:
            values.push_back(message[2]);
            break;
        case Field::Bend:
            // The low seven bits come first: bytes 0 and 64 give 64 × 128 + 0 = 8192.
            values.push_back(message[2] * 128 + message[1]);
            break;
        case Field::Zero:
            values.push_back(0);
            break;
        }
    }
    return values;
}

std::vector<uint8_t> encode(const MessageKind& kind, int64_t channel,
                            const std::vector<int64_t>& values) {
    std::vector<uint8_t> message{uint8_t(kind.nibble << 4 | checked("Channel", channel, 15))};
    size_t next = 0;
    for (const DataField& f : kind.fields) {
        if (f.field == Field::Zero) continue;
        // Missing values count as 0 and extra ones are ignored.
        int64_t value = next < values.size() ? values[next++] : 0;
        if (f.field == Field::Bend) {
            checked(f.name, value, 16383);
            // Low seven bits then high: 8192 gives 0 then 64, the inverse of decode's Bend.
            message.push_back(uint8_t(value & 127));
            message.push_back(uint8_t(value >> 7));
        } else {
            message.push_back(uint8_t(checked(f.name, value, 127)));
        }
    }
    return message;
}

} // namespace lattiscope::midi

/*
 * Checks the MIDI message codec directly. decode turns a message of a given kind into its values,
 * channel first, or gives nothing when the bytes don't fit that kind. encode builds the bytes from
 * a channel and values, and raises an Error naming the input when one is out of range. kind looks
 * up an entry of messageKinds by name.
 */
#include "packages/midi/MidiMessages.h"

#include "core/values/Error.h"

#include <gtest/gtest.h>

using namespace lattiscope;
using namespace lattiscope::midi;

namespace {

const MessageKind& kind(const char* name) {
    for (const auto& k : messageKinds())
        if (QString(k.name) == name) return k;
    // An unknown name throws instead of returning, so a misspelled kind fails the test at once.
    throw Error(QString("no kind ") + name);
}

using Values = std::vector<int64_t>;

} // namespace

TEST(MidiMessages, EachNodeTakesOnlyMessagesOfItsKindAndLength) {
    // The low four bits of the status byte are the channel, so 0x91 means channel 1. Pitch Bend
    // joins two 7-bit bytes, low byte first: 0x00 + 0x40 × 128 = 8192, and 0x7F + 0x7F × 128 =
    // 16383. Polyphonic Aftertouch yields only its channel and pressure.
    struct Case {
        const char* kind;
        std::vector<uint8_t> message;
        std::optional<Values> values; // channel first
    } cases[] = {
        {"Note On", {0x91, 60, 0}, Values{1, 60, 0}}, // velocity 0 is still a note on
        {"Note Off", {0x91, 60, 0}, std::nullopt},
        {"Note Off", {0x8F, 61, 64}, Values{15, 61, 64}},
        {"Control Change", {0xB2, 7, 100}, Values{2, 7, 100}},
        {"Program Change", {0xC4, 12}, Values{4, 12, 0}}, // its Data is always 0
        {"Program Change", {0xC4, 12, 0}, std::nullopt},  // three bytes: not a program change
        {"Channel Aftertouch", {0xD0, 90}, Values{0, 90}},
        {"Polyphonic Aftertouch", {0xA5, 60, 33}, Values{5, 33}},
        {"Pitch Bend", {0xE3, 0x00, 0x40}, Values{3, 8192}},
        {"Pitch Bend", {0xE0, 0x7F, 0x7F}, Values{0, 16383}},
        {"Note On", {0x90, 60}, std::nullopt},
        // A data byte with the high bit set is a status byte: the message is broken.
        {"Pitch Bend", {0xE0, 0xC9, 0x05}, std::nullopt},
        {"Note On", {0x90, 60, 0x80}, std::nullopt},
        {"Program Change", {0xC0, 0xFF}, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(decode(kind(c.kind), c.message), c.values)
            << c.kind << " " << c.message.size() << " bytes";
}

TEST(MidiMessages, SendNodesBuildTheMessageTheyAreAskedFor) {
    // Each case is the reverse of a decode: channel 15 on Note Off gives status 0x8F, and 8192
    // splits back into 0x00 and 0x40.
    struct Case {
        const char* kind;
        int64_t channel;
        Values values;
        std::vector<uint8_t> message;
    } cases[] = {
        {"Note On", 0, {60, 100}, {0x90, 60, 100}},
        {"Note Off", 15, {60, 0}, {0x8F, 60, 0}},
        {"Control Change", 2, {7, 127}, {0xB2, 7, 127}},
        {"Program Change", 4, {12}, {0xC4, 12}},
        {"Channel Aftertouch", 1, {90}, {0xD1, 90}},
        {"Pitch Bend", 3, {8192}, {0xE3, 0x00, 0x40}},
        {"Pitch Bend", 0, {16383}, {0xE0, 0x7F, 0x7F}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(encode(kind(c.kind), c.channel, c.values), c.message) << c.kind;
}

// Out of range, a channel or a value would turn into another message: channel 16 on a note on
// is a polyphonic aftertouch on channel 0.
TEST(MidiMessages, ValuesOutsideTheirRangeFailNamingTheInput) {
    struct Case {
        const char* kind;
        int64_t channel;
        Values values;
        const char* message;
    } cases[] = {
        {"Note On", 16, {60, 100}, "Channel must be from 0 to 15, not 16"},
        {"Note On", -1, {60, 100}, "Channel must be from 0 to 15, not -1"},
        {"Note On", 0, {128, 100}, "Note must be from 0 to 127, not 128"},
        {"Note Off", 0, {60, 300}, "Velocity must be from 0 to 127, not 300"},
        {"Control Change", 0, {7, -5}, "Data must be from 0 to 127, not -5"},
        {"Pitch Bend", 0, {16384}, "Delta must be from 0 to 16383, not 16384"},
    };
    for (const auto& c : cases) {
        try {
            // Reaching the next line means encode returned without throwing, which is itself a
            // failure.
            encode(kind(c.kind), c.channel, c.values);
            ADD_FAILURE() << c.message << ": nothing raised";
        } catch (const Error& e) {
            EXPECT_EQ(e.message(), c.message);
        }
    }
}

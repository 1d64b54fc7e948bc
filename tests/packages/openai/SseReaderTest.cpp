// The SSE reader on whole streams and on every way of cutting them into pieces.

#include "packages/openai/SseReader.h"

#include "core/values/Error.h"

#include <gtest/gtest.h>

using namespace lattiscope;

namespace {

// What one reading of a stream yields: the events in the order the reader returned them, and
// whether the reader reported the stream finished after the last piece.
struct Read {
    std::vector<SseEvent> events;
    bool finished = false;
};

// Feeds the stream to one fresh reader in pieces split at each offset in cuts, which must rise and
// lie inside the stream; the rest after the last cut is the final piece. For a 10-byte stream and
// cuts {3, 7}, the pieces are bytes 0..3, 3..7 and 7..10. With no cuts, the whole stream goes in
// one feed.
Read readInPieces(const QByteArray& stream, const std::vector<qsizetype>& cuts) {
    SseReader reader;
    Read read;
    qsizetype from = 0;
    for (qsizetype cut : cuts) {
        for (auto& e : reader.feed(QByteArrayView(stream).sliced(from, cut - from)))
            read.events.push_back(std::move(e));
        // from is where the next piece starts.
        from = cut;
    }
    for (auto& e : reader.feed(QByteArrayView(stream).sliced(from)))
        read.events.push_back(std::move(e));
    // finished is read once, after every piece, so a [DONE] in an early piece still shows here.
    read.finished = reader.finished();
    return read;
}

// An event typed "message", the one each case expects when the stream names no event.
SseEvent message(const char* data) {
    return {"message", data};
}

} // namespace

TEST(SseReader, ReadsTheSameEventsHoweverTheStreamIsCut) {
    struct Case {
        const char* what;
        QByteArray stream;
        std::vector<SseEvent> events;
        bool finished;
    } cases[] = {
        {"one event", "data: {\"a\":1}\n\n", {message("{\"a\":1}")}, false},
        {"CRLF, CR and LF line ends",
         "data: a\r\n\r\ndata: b\r\rdata: c\n\n",
         {message("a"), message("b"), message("c")},
         false},
        {"comments and unknown fields are skipped",
         ": keep-alive\nid: 7\nretry: 10\ndata: x\nfoo: bar\n\n",
         {message("x")},
         false},
        {"data lines join with a line feed",
         "data: one\ndata:two\ndata\n\n",
         {message("one\ntwo\n")},
         false},
        {"only the first space after the colon goes",
         "data:  spaced\n\n",
         {message(" spaced")},
         false},
        {"a named event",
         "event: image_generation.completed\ndata: {}\n\n",
         {{"image_generation.completed", "{}"}},
         false},
        {"blank lines without data are no event", "\n\n: x\n\n", {}, false},
        {"an event without its blank line is not complete",
         "data: a\n\ndata: b\n",
         {message("a")},
         false},
        {"[DONE] ends the stream and what follows is not read",
         "data: a\n\ndata: [DONE]\n\ndata: b\n\n",
         {message("a")},
         true},
        {"[DONE] among other data is data",
         "data: [DONE]\ndata: x\n\n",
         {message("[DONE]\nx")},
         false},
        {"bytes that are not UTF-8 pass as they are",
         "data: \xff\xfe\n\n",
         {message("\xff\xfe")},
         false},
    };
    // Each case is read whole, then cut once at every inner offset, then cut at every byte; all
    // three readings must agree.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Read whole = readInPieces(c.stream, {});
        EXPECT_EQ(whole.events, c.events);
        EXPECT_EQ(whole.finished, c.finished);
        // In the CRLF case, one cut falls between a "\r" and its "\n"; the same events are
        // expected, so the pair must still end one line, not two.
        for (qsizetype cut = 1; cut < c.stream.size(); ++cut) {
            SCOPED_TRACE(cut);
            Read two = readInPieces(c.stream, {cut});
            // ASSERT leaves the whole test at the first cut that differs, so one bad case gives
            // one failure rather than one per offset.
            ASSERT_EQ(two.events, c.events);
            ASSERT_EQ(two.finished, c.finished);
        }
        std::vector<qsizetype> everyByte;
        for (qsizetype cut = 1; cut < c.stream.size(); ++cut)
            everyByte.push_back(cut);
        // Only the events are compared here; finished was already checked for whole and two-piece
        // reads.
        EXPECT_EQ(readInPieces(c.stream, everyByte).events, c.events) << "byte by byte";
    }
}

// A line, or an event's data, past the limit fails the stream at once, whether it came whole
// or in pieces without an end: the reader never keeps more than the limit of one line.
TEST(SseReader, ALineOrEventPastTheLimitFailsTheStream) {
    struct Case {
        const char* what;
        std::vector<QByteArray> pieces;
        std::vector<SseEvent> events; // before it failed, or all when it did not
        bool fails;
    };
    const Case cases[] = {
        {"a line at the limit", {"data: 0123456789\n\n"}, {message("0123456789")}, false},
        {"a line past it, whole", {"data: 0123456789a\n\n"}, {}, true},
        {"a line past it in pieces", {"data: 01234", "56789", "a"}, {}, true},
        {"a comment past it", {": 0123456789abcdef\n"}, {}, true},
        {"an event's lines past it together",
         {"data: 1\n\ndata: 0123456789\ndata: 0123456789\n\n"},
         {message("1")},
         true},
    };
    for (const Case& c : cases) {
        // A limit of 16 bytes: "data: 0123456789" is 6 + 10 = 16 bytes and passes, and one byte
        // more fails. The comment case is 18 bytes. In the event case each line is 16 bytes, but
        // the joined data "0123456789\n0123456789" is 21.
        SseReader reader(16);
        std::vector<SseEvent> events;
        bool failed = false;
        try {
            for (const QByteArray& piece : c.pieces)
                reader.feed(piece, [&](QByteArrayView type, QByteArrayView data) {
                    events.push_back({type.toByteArray(), data.toByteArray()});
                });
        } catch (const Error& e) {
            // Only Error is caught; any other exception ends the test.
            failed = true;
            EXPECT_EQ(e.message(), "The stream sent a line or event longer than 16 bytes")
                << c.what;
        }
        EXPECT_EQ(failed, c.fails) << c.what;
        EXPECT_EQ(events, c.events) << c.what;
    }

    // The default limit: a megabyte of one line in pieces with no end fails.
    SseReader reader;
    // 17 pieces of 64 KiB, with no line end, come to 17 × 65536 = 1,114,112 bytes.
    const QByteArray piece(64 * 1024, 'x');
    EXPECT_THROW(
        {
            for (int i = 0; i <= 16; ++i)
                reader.feed(piece);
        },
        Error);
}

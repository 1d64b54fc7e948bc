// Feeds arbitrary bytes to the SSE reader, whole and cut in two at a place the first byte
// picks, with a small limit so that long lines and long events are reached. No stream may
// crash it, and wherever the stream is cut, it must give the same events, end the same way
// ("[DONE]") and fail the same way as read whole.

#include "FuzzHarness.h"
#include "core/values/Error.h"
#include "packages/openai/SseReader.h"

#include <vector>

using namespace lattiscope;

namespace {

struct Outcome {
    std::vector<SseEvent> events;
    bool finished = false;
    bool failed = false;
    bool operator==(const Outcome&) const = default;
};

Outcome read(const std::vector<QByteArrayView>& pieces) {
    SseReader reader(64);
    Outcome outcome;
    try {
        for (QByteArrayView piece : pieces)
            reader.feed(piece, [&](QByteArrayView type, QByteArrayView data) {
                outcome.events.push_back({type.toByteArray(), data.toByteArray()});
            });
    } catch (const Error&) {
        outcome.failed = true;
    }
    outcome.finished = reader.finished();
    return outcome;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input = fuzzing::inputText(data, size);
    const QByteArrayView stream(input.data(), qsizetype(size));
    const qsizetype cut = size == 0 ? 0 : qsizetype(data[0] % (size + 1));
    if (read({stream}) != read({stream.first(cut), stream.sliced(cut)}))
        fuzzing::fail("the stream reads differently when cut", input);
    return 0;
}

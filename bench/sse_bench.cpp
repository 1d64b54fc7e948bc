// The SSE reader over a 10 MB chat-completion stream, fed in 16 KiB pieces as a socket would
// hand them over, set against a bare line split of the same bytes in the same run (meant to
// stay within 2 times the split).

#include "BenchTiming.h"
#include "packages/openai/SseReader.h"

#include <QByteArray>
#include <cstdio>
#include <cstring>

using namespace lattiscope;
using namespace lattiscope::bench;

namespace {

constexpr qsizetype kStreamBytes = 10 << 20;
constexpr qsizetype kPiece = 16 << 10;
constexpr int kRounds = 21; // the machine is shared: the median of many short runs

QByteArray chatStream() {
    const QByteArray chunk =
        R"(data: {"id":"chatcmpl-1","object":"chat.completion.chunk","created":1741569952,)"
        R"("model":"gpt-4o-mini","choices":[{"index":0,"delta":{"content":" word"},)"
        R"("finish_reason":null}]})"
        "\n\n";
    QByteArray stream;
    stream.reserve(kStreamBytes + chunk.size());
    while (stream.size() < kStreamBytes)
        stream += chunk;
    return stream + "data: [DONE]\n\n";
}

// Splits into lines and counts the data lines, keeping a line cut between pieces.
size_t bareSplit(const QByteArray& stream) {
    size_t dataLines = 0;
    QByteArray partial;
    for (qsizetype at = 0; at < stream.size(); at += kPiece) {
        QByteArrayView piece =
            QByteArrayView(stream).sliced(at, std::min(kPiece, stream.size() - at));
        const char* from = piece.data();
        const char* end = from + piece.size();
        while (const void* found = std::memchr(from, '\n', size_t(end - from))) {
            const char* lf = static_cast<const char*>(found);
            QByteArrayView line(from, lf - from);
            if (!partial.isEmpty()) {
                partial.append(line);
                line = partial;
            }
            if (line.startsWith("data:")) ++dataLines;
            partial.clear();
            from = lf + 1;
        }
        partial.append(from, end - from);
    }
    return dataLines;
}

// The events, read as the OpenAI client reads them.
size_t readEvents(const QByteArray& stream) {
    SseReader reader;
    size_t events = 0;
    auto count = [&](QByteArrayView, QByteArrayView) { ++events; };
    for (qsizetype at = 0; at < stream.size(); at += kPiece)
        reader.feed(QByteArrayView(stream).sliced(at, std::min(kPiece, stream.size() - at)), count);
    return reader.finished() ? events : 0;
}

} // namespace

int main() {
    const QByteArray stream = chatStream();
    std::vector<double> reader, split, ratios;
    size_t events = 0, lines = 0;
    for (int round = 0; round < kRounds; ++round) {
        auto start = Clock::now();
        events = readEvents(stream);
        reader.push_back(secondsSince(start));
        start = Clock::now();
        lines = bareSplit(stream);
        split.push_back(secondsSince(start));
        ratios.push_back(reader.back() / split.back()); // a pair measured close together
    }
    if (events + 1 != lines) {
        std::fprintf(stderr, "sse_bench: %zu events for %zu data lines\n", events, lines);
        return 1;
    }
    const double r = median(reader), s = median(split);
    const double mb = double(stream.size()) / (1 << 20);
    std::printf("%.1f MB chat stream, %zu events, in %lld-byte pieces (median of %d)\n", mb, events,
                static_cast<long long>(kPiece), kRounds);
    std::printf("  SSE reader:   %7.4f s  %7.0f MB/s\n", r, mb / r);
    std::printf("  bare split:   %7.4f s  %7.0f MB/s\n", s, mb / s);
    std::printf("  ratio reader/split: %.2f, median of the rounds' ratios (target <= 2)\n",
                median(ratios));
    return 0;
}

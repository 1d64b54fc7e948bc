#include "packages/openai/SseReader.h"

#include <algorithm>
#include <cstring>

namespace lattiscope {

namespace {

// The position of the first "\r" or "\n" in [from, end), or end.
const char* lineEnd(const char* from, const char* end) {
    const void* lf = std::memchr(from, '\n', size_t(end - from));
    const char* limit = lf ? static_cast<const char*>(lf) : end;
    const void* cr = std::memchr(from, '\r', size_t(limit - from));
    return cr ? static_cast<const char*>(cr) : limit;
}

} // namespace

std::vector<SseEvent> SseReader::feed(QByteArrayView bytes) {
    std::vector<SseEvent> events;
    const char* at = bytes.data();
    const char* end = at + bytes.size();
    if (skipLineFeed_ && at != end) {
        if (*at == '\n') ++at;
        skipLineFeed_ = false;
    }
    while (at != end && !finished_) {
        const char* stop = lineEnd(at, end);
        if (stop == end) break;
        if (partial_.isEmpty()) {
            line(QByteArrayView(at, stop - at), events);
        } else {
            partial_.append(at, stop - at);
            QByteArray whole = std::exchange(partial_, {});
            line(whole, events);
        }
        at = stop + 1;
        if (*stop == '\r') {
            if (at == end)
                skipLineFeed_ = true;
            else if (*at == '\n')
                ++at;
        }
    }
    if (!finished_) partial_.append(at, end - at);
    return events;
}

void SseReader::line(QByteArrayView text, std::vector<SseEvent>& events) {
    if (text.isEmpty()) return dispatch(events);
    if (text.front() == ':') return; // a comment
    qsizetype colon = text.indexOf(':');
    QByteArrayView field = colon < 0 ? text : text.first(colon);
    QByteArrayView value = colon < 0 ? QByteArrayView() : text.sliced(colon + 1);
    if (value.startsWith(' ')) value = value.sliced(1);
    if (field == "data") {
        if (hasData_) event_.data.append('\n');
        event_.data.append(value);
        hasData_ = true;
    } else if (field == "event") {
        event_.type = value.toByteArray();
    }
}

void SseReader::dispatch(std::vector<SseEvent>& events) {
    SseEvent event = std::exchange(event_, {});
    if (!std::exchange(hasData_, false)) return; // an event without data is not one
    if (event.data == "[DONE]") {
        finished_ = true;
        return;
    }
    if (event.type.isEmpty()) event.type = "message";
    events.push_back(std::move(event));
}

} // namespace lattiscope

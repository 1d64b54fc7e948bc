/*
 * Splits bytes that arrive in arbitrary pieces into lines, and lines into server-sent events. A
 * line found whole in the current piece is read as a view into it. A line that began in an earlier
 * piece is gathered in partial_ first. Event data points into the fed bytes where it can and is
 * copied into ownData_ whenever it must outlive the call.
 */
#include "packages/openai/SseReader.h"

#include "core/values/Error.h"

#include <cstring>

namespace lattiscope {

void SseReader::feed(QByteArrayView bytes, const EventFn& onEvent) {
    const char* at = bytes.data();
    const char* end = at + bytes.size();
    // Dropping this "\n" makes a "\r\n" split across reads count as one line end. Otherwise it
    // would read as a blank line and end the event early.
    if (skipLineFeed_ && at != end) {
        if (*at == '\n') ++at;
        skipLineFeed_ = false;
    }
    // Where the next "\r" is, searched once and again only after passing it: most streams
    // have none, and the bytes are then scanned once.
    const char* nextCr = nullptr;
    bool crSearched = false;
    while (at != end && !finished_) {
        const void* lf = std::memchr(at, '\n', size_t(end - at));
        // The search runs again only once the remembered "\r" lies behind the cursor. A null
        // result from an earlier search means none remain in these bytes.
        if (!crSearched || (nextCr && nextCr < at)) {
            nextCr = static_cast<const char*>(std::memchr(at, '\r', size_t(end - at)));
            crSearched = true;
        }
        const char* stop = lf ? static_cast<const char*>(lf) : end;
        if (nextCr && nextCr < stop) stop = nextCr;
        if (stop == end) break;
        checkLength(partial_.size() + (stop - at));
        // A line lying whole in these bytes is passed as a view into them. A continued line is
        // completed in partial_, which is cleared right after, so that view is brief.
        if (partial_.isEmpty()) {
            line(QByteArrayView(at, stop - at), Lifetime::WhileFeeding, onEvent);
        } else {
            partial_.append(at, stop - at);
            line(partial_, Lifetime::Brief, onEvent);
            partial_.truncate(0);
        }
        at = stop + 1;
        // After a "\r", a "\n" that follows is taken as part of the same line end.
        if (*stop == '\r') {
            if (at == end)
                skipLineFeed_ = true;
            else if (*at == '\n')
                ++at;
        }
    }
    // After "[DONE]", the rest of the bytes is dropped.
    if (finished_) return;
    checkLength(partial_.size() + (end - at));
    partial_.append(at, end - at);
    if (hasData_) keepData(); // the bytes it points into go when this call returns
}

std::vector<SseEvent> SseReader::feed(QByteArrayView bytes) {
    std::vector<SseEvent> events;
    feed(bytes, [&](QByteArrayView type, QByteArrayView data) {
        events.push_back({type.toByteArray(), data.toByteArray()});
    });
    return events;
}

void SseReader::line(QByteArrayView text, Lifetime lifetime, const EventFn& onEvent) {
    if (text.isEmpty()) return dispatch(onEvent);
    if (text.front() == ':') return; // a comment
    qsizetype colon = text.indexOf(':');
    QByteArrayView field = colon < 0 ? text : text.first(colon);
    QByteArrayView value = colon < 0 ? QByteArrayView() : text.sliced(colon + 1);
    if (value.startsWith(' ')) value = value.sliced(1);
    if (field == "data") {
        // The first data line of an event read whole is kept as a view without copying. Later
        // lines are copied into ownData_ joined by "\n". For example, "data: a" then "data: b"
        // give "a\nb".
        if (!hasData_ && lifetime == Lifetime::WhileFeeding) {
            data_ = value;
        } else {
            if (hasData_) {
                // The check covers the whole event's data so far, not just this line.
                checkLength(data_.size() + 1 + value.size());
                keepData();
                ownData_.append('\n');
            } else {
                ownData_.truncate(0);
            }
            ownData_.append(value);
            data_ = ownData_;
        }
        hasData_ = true;
    } else if (field == "event") {
        type_ = value.toByteArray();
    }
}

void SseReader::checkLength(qsizetype bytes) const {
    if (bytes > limitBytes_)
        throw Error(
            QString("The stream sent a line or event longer than %1 bytes").arg(limitBytes_));
}

void SseReader::keepData() {
    // If data_ already views ownData_, copying it onto itself after truncating would lose the
    // bytes, so this returns.
    if (data_.data() == ownData_.constData() && data_.size() == ownData_.size()) return;
    ownData_.truncate(0);
    ownData_.append(data_);
    data_ = ownData_;
}

void SseReader::dispatch(const EventFn& onEvent) {
    if (hasData_) {
        // Only data that is exactly "[DONE]" ends the stream, and it is never handed on.
        if (data_ == "[DONE]")
            finished_ = true;
        else
            onEvent(type_.isEmpty() ? QByteArrayView("message") : QByteArrayView(type_), data_);
    }
    // An event without data is not one; either way the next starts afresh.
    hasData_ = false;
    data_ = {};
    type_.truncate(0);
}

} // namespace lattiscope

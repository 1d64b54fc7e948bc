#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <functional>
#include <vector>

namespace lattiscope {

// One server-sent event: its type ("message" unless an "event:" line named another) and its
// data lines joined with "\n".
struct SseEvent {
    QByteArray type;
    QByteArray data;
    bool operator==(const SseEvent&) const = default;
};

// Reads a text/event-stream as it arrives, in pieces cut anywhere: a line may be split
// between reads and end in "\n", "\r\n" or "\r"; an event ends at a blank line; comments
// (":" lines) and the fields other than data and event are skipped. The event whose data is
// "[DONE]" ends the stream: it is not handed on, and nothing after it is read. A line, or an
// event's data, longer than the limit fails the stream with an Error instead of being kept
// without end.
class SseReader {
public:
    static constexpr qsizetype kDefaultLimitBytes = qsizetype(1) << 20;
    explicit SseReader(qsizetype limitBytes = kDefaultLimitBytes) : limitBytes_(limitBytes) {}

    // Called for each event these bytes complete; the views last only for the call (a data
    // line read whole is handed on without being copied).
    using EventFn = std::function<void(QByteArrayView type, QByteArrayView data)>;
    void feed(QByteArrayView bytes, const EventFn& onEvent);
    // The events these bytes completed, in order, as copies.
    std::vector<SseEvent> feed(QByteArrayView bytes);
    // The stream said "[DONE]".
    bool finished() const { return finished_; }

private:
    enum class Lifetime { WhileFeeding, Brief };
    void line(QByteArrayView text, Lifetime lifetime, const EventFn& onEvent);
    void dispatch(const EventFn& onEvent);
    void keepData();
    void checkLength(qsizetype bytes) const;

    QByteArray partial_;        // the start of a line whose end has not come yet
    bool skipLineFeed_ = false; // the last piece ended in "\r": a "\n" next belongs to it
    QByteArray type_;           // empty for "message"
    QByteArrayView data_;       // the event's data so far: in the bytes fed, or in ownData_
    QByteArray ownData_;
    bool hasData_ = false;
    bool finished_ = false;
    qsizetype limitBytes_;
};

} // namespace lattiscope

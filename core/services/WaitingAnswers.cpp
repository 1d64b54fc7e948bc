/*
 * Helpers behind WaitingAnswers: they turn an answer's id into the text key its request was
 * registered under, and they build the failure and debug messages the table emits.
 */
#include "core/services/WaitingAnswers.h"

namespace lattiscope {

// Numbers are written in decimal, so a peer that echoes request 7 as a number finds the entry
// expected as "7". A null pointer, meaning no id member, names no request.
std::optional<std::string> answerIdOf(const boost::json::value* id) {
    if (!id) return std::nullopt;
    if (id->is_string()) return std::string(id->get_string());
    if (id->is_int64()) return std::to_string(id->get_int64());
    if (id->is_uint64()) return std::to_string(id->get_uint64());
    return std::nullopt; // fractions, flags, null, records and lists name no request
}

QString unansweredText(const QString& peer, const QString& what, std::chrono::milliseconds limit) {
    return QString("%1 did not answer %2 within %3").arg(peer, what, durationText(limit));
}

QString tooManyWaitingText(const QString& peer, const QString& what, size_t bound) {
    return QString("Too many requests are waiting for %1 (%2): %3 was not sent")
        .arg(peer)
        .arg(bound)
        .arg(what);
}

void logDroppedAnswer(const QLoggingCategory& log, const QString& peer, std::string_view id) {
    qCDebug(log).noquote()
        << QString("Dropped an answer from %1 for request %2: nothing waits for it (late, "
                   "repeated or unknown)")
               .arg(peer, QString::fromUtf8(id.data(), qsizetype(id.size())));
}

} // namespace lattiscope

#include "packages/twitch/EventSubSession.h"

#include "packages/kit/PackageEnvironment.h"

#include <QDateTime>

namespace lattiscope {

namespace {

const QLoggingCategory& lcEventSub() {
    return packageLog("twitch");
}

// A socket for a move is tried once.
ConnectionBounds triedOnce(ConnectionBounds bounds) {
    bounds.backoff.maxAttempts = 0;
    return bounds;
}

// Twitch speaks first: connected at the welcome.
PeerProtocol eventSubProtocol() {
    PeerProtocol protocol = protocolWith(PeerHandshake::Protocol);
    protocol.readClose = [](const PeerClose& close) {
        return PeerEnd{PeerEnding::Retry,
                       QString("closed (%1): %2")
                           .arg(close.code)
                           .arg(close.reason.isEmpty() ? close.error : close.reason)};
    };
    return protocol;
}

} // namespace

EventSubSession::EventSubSession(QString address, WelcomeFn welcomed, ScheduleFn schedule,
                                 ConnectionBounds bounds)
    : address_(std::move(address)), welcomed_(std::move(welcomed)), schedule_(schedule),
      session_("Twitch EventSub", lcEventSub(), bounds, schedule, eventSubProtocol()),
      move_("Twitch EventSub's new address", lcEventSub(), triedOnce(bounds), schedule,
            eventSubProtocol()) {
    sessionTexts_ = session_.received().connect(
        [this](const QString& text) { handle(Role::Fresh, text.toUtf8()); });
    sessionEnds_ = session_.ended().connect([this](const PeerEnd& end) { sessionEnded(end); });
    moveTexts_ = move_.received().connect(
        [this](const QString& text) { handle(Role::Move, text.toUtf8()); });
    moveEnds_ = move_.ended().connect([this](const PeerEnd& end) { moveEnded(end); });
}

EventSubSession::~EventSubSession() = default;

void EventSubSession::open() {
    everWelcomed_ = false;
    session_.setAddress(address_);
}

void EventSubSession::close() {
    watchdog_.reset();
    live_ = false;
    move_.setAddress(std::nullopt);
    session_.setAddress(std::nullopt);
}

void EventSubSession::handle(Role role, const QByteArray& text) {
    if (role == Role::Fresh && live_) watch();
    std::optional<EventSubMessage> message =
        readEventSubMessage(std::string_view(text.constData(), size_t(text.size())));
    if (!message) {
        qCWarning(lcEventSub) << "EventSub sent a message that is not an EventSub envelope";
        return;
    }
    if (message->type == "session_welcome") {
        if (message->session) welcome(role, *message->session);
    } else if (message->type == "notification") {
        if (!message->event || seenBefore(message->messageId)) return;
        notified_.emit(message->subscriptionType, *message->event);
    } else if (message->type == "session_reconnect") {
        if (message->session && !message->session->reconnectUrl.isEmpty())
            move_.setAddress(message->session->reconnectUrl);
    } else if (message->type == "revocation") {
        qCInfo(lcEventSub).noquote()
            << "Twitch ended the subscription to" << message->subscriptionType;
    }
}

void EventSubSession::welcome(Role role, const EventSubSessionInfo& session) {
    if (session.keepalive) keepaliveMs_ = session.keepalive->count();
    // Live before it shows as connected: listeners bind again on the change.
    live_ = true;
    everWelcomed_ = true;
    if (role == Role::Move)
        session_.takeOver(move_); // the old socket closes now: the subscriptions moved
    else
        session_.handshakeDone();
    watch();
    if (role == Role::Fresh) welcomed_(session.id);
}

void EventSubSession::sessionEnded(const PeerEnd& end) {
    if (end.ending == PeerEnding::Stop) return;
    qCInfo(lcEventSub).noquote() << "EventSub socket" << end.why;
    // Moving: the new socket's welcome takes over, and the keepalive watch stays on in case it
    // never comes.
    if (move_.underWay()) return;
    if (!everWelcomed_) failedBeforeWelcome_.emit(end.why); // whoever waits on the first welcome
    sessionLost(end.why);
}

void EventSubSession::moveEnded(const PeerEnd& end) {
    if (end.ending == PeerEnding::Stop) return;
    qCInfo(lcEventSub).noquote() << "EventSub's new socket" << end.why;
    // The old socket still carries the session until Twitch closes it, which then starts
    // anew; gone already, the session starts anew now.
    if (!session_.underWay()) sessionLost(end.why);
}

void EventSubSession::sessionLost(const QString& why) {
    watchdog_.reset();
    if (std::exchange(live_, false)) lost_.emit();
    // The session's own socket brings it back: it was tried again with backoff as it ended.
    qCInfo(lcEventSub).noquote() << "The EventSub session ended:" << why;
}

void EventSubSession::watch() {
    watchdog_ = schedule_(std::chrono::milliseconds(keepaliveMs_ + kKeepaliveGraceMs), [this] {
        qCInfo(lcEventSub) << "EventSub went silent past its keepalive time-out";
        move_.setAddress(std::nullopt);
        session_.end(PeerEnding::Retry, "No keepalive from Twitch");
    });
}

bool EventSubSession::seenBefore(const QString& messageId) {
    if (messageId.isEmpty()) return false;
    const int64_t nowMs = QDateTime::currentMSecsSinceEpoch();
    while (!seenOrder_.empty() && nowMs - seenOrder_.front().second > kDuplicateWindowMs) {
        seen_.remove(seenOrder_.front().first);
        seenOrder_.pop_front();
    }
    if (seen_.contains(messageId)) return true;
    seen_.insert(messageId);
    seenOrder_.emplace_back(messageId, nowMs);
    return false;
}

} // namespace lattiscope

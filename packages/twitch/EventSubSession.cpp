#include "packages/twitch/EventSubSession.h"

#include "packages/kit/ConnectionBounds.h"
#include "packages/kit/PackageEnvironment.h"
#include "packages/kit/PeerSocket.h"

#include <QDateTime>
#include <QWebSocket>

namespace lattiscope {

namespace {

const QLoggingCategory& lcEventSub() {
    return packageLog("twitch");
}

} // namespace

EventSubSession::EventSubSession(QString address, WelcomeFn welcomed, ScheduleFn schedule,
                                 std::chrono::milliseconds welcomeWithin)
    : address_(std::move(address)), welcomed_(std::move(welcomed)), schedule_(schedule),
      welcomeWithin_(welcomeWithin),
      reconnector_(
          connectionBounds(ConnectedPeer::TwitchEventSub).backoff,
          [this] { connectSocket(address_, Role::Fresh); }, &status_, std::move(schedule)) {
    checkNowThrough(status_, reconnector_, [this](const QString& why) { dropSession(why); });
}

EventSubSession::~EventSubSession() = default;

void EventSubSession::open() {
    everWelcomed_ = false;
    status_.identify("Twitch EventSub", address_);
    status_.connecting();
    connectSocket(address_, Role::Fresh);
}

void EventSubSession::close() {
    reconnector_.stop();
    watchdog_.reset();
    welcomeLimit_.reset();
    socket_.reset();
    next_.reset();
    live_ = false;
    status_.disconnected();
}

void EventSubSession::connectSocket(const QString& address, Role role) {
    auto socket = newWebSocket(connectionBounds(ConnectedPeer::TwitchEventSub));
    QWebSocket* raw = socket.get();
    QObject::connect(raw, &QWebSocket::textMessageReceived, raw,
                     [this, raw, role](const QString& text) { handle(raw, role, text.toUtf8()); });
    QObject::connect(raw, &QWebSocket::disconnected, raw, [this, raw] {
        QString why = raw->closeReason().isEmpty() ? raw->errorString() : raw->closeReason();
        dropped(raw, QString("closed (%1): %2").arg(int(raw->closeCode())).arg(why));
    });
    // A socket that opens but is never welcomed (a stalled server) fails like a closed one.
    welcomeLimit_ = timerSchedule()(welcomeWithin_, [this, raw] {
        dropped(raw, "no welcome within " + durationText(welcomeWithin_));
    });
    raw->open(QUrl(address));
    (role == Role::Move ? next_ : socket_) = std::move(socket);
}

void EventSubSession::handle(QWebSocket* socket, Role role, const QByteArray& text) {
    if (socket == socket_.get() && live_) watch();
    std::optional<EventSubMessage> message =
        readEventSubMessage(std::string_view(text.constData(), size_t(text.size())));
    if (!message) {
        qCWarning(lcEventSub) << "EventSub sent a message that is not an EventSub envelope";
        return;
    }
    if (message->type == "session_welcome") {
        if (message->session) welcome(socket, role, *message->session);
    } else if (message->type == "notification") {
        if (!message->event || seenBefore(message->messageId)) return;
        notified_.emit(message->subscriptionType, *message->event);
    } else if (message->type == "session_reconnect") {
        if (message->session && !message->session->reconnectUrl.isEmpty())
            connectSocket(message->session->reconnectUrl, Role::Move);
    } else if (message->type == "revocation") {
        qCInfo(lcEventSub).noquote()
            << "Twitch ended the subscription to" << message->subscriptionType;
    }
}

void EventSubSession::welcome(QWebSocket* socket, Role role, const EventSubSessionInfo& session) {
    if (session.keepalive) keepaliveMs_ = session.keepalive->count();
    if (role == Role::Move) {
        if (socket != next_.get()) return;
        socket_ = std::move(next_); // the old socket closes now: the subscriptions moved
    } else if (socket != socket_.get()) {
        return;
    }
    welcomeLimit_.reset();
    live_ = true;
    everWelcomed_ = true;
    reconnector_.connectionMade();
    status_.connected();
    watch();
    if (role == Role::Fresh) welcomed_(session.id);
}

void EventSubSession::dropped(QWebSocket* socket, const QString& why) {
    if (socket == next_.get()) {
        qCInfo(lcEventSub).noquote() << "EventSub's new socket" << why;
        welcomeLimit_.reset();
        next_.reset();
        // The old socket still carries the session until Twitch closes it, which then
        // starts anew; gone already, the session starts anew now.
        if (!socket_) sessionLost(why);
        return;
    }
    if (socket != socket_.get()) return;
    qCInfo(lcEventSub).noquote() << "EventSub socket" << why;
    socket_.reset();
    // Moving: the new socket's welcome takes over, and the keepalive watch stays on in case
    // it never comes.
    if (next_) return;
    welcomeLimit_.reset();
    if (!everWelcomed_) failedBeforeWelcome_.emit(why); // whoever waits on the first welcome
    sessionLost(why);
}

void EventSubSession::sessionLost(const QString& why) {
    watchdog_.reset();
    if (std::exchange(live_, false)) lost_.emit();
    reconnector_.connectionLost(why);
}

void EventSubSession::watch() {
    watchdog_ = schedule_(std::chrono::milliseconds(keepaliveMs_ + kKeepaliveGraceMs), [this] {
        qCInfo(lcEventSub) << "EventSub went silent past its keepalive time-out";
        dropSession("No keepalive from Twitch");
    });
}

void EventSubSession::dropSession(const QString& why) {
    welcomeLimit_.reset();
    socket_.reset();
    next_.reset();
    sessionLost(why);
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

#include "packages/twitch/ChatClient.h"

#include "core/ExecutionContext.h"
#include "packages/kit/PackageEnvironment.h"
#include "packages/kit/PeerSocket.h"

#include <QWebSocket>

namespace lattiscope {

namespace {

const QLoggingCategory& lcChat() {
    return packageLog("twitch");
}

// Twitch's answers to a login it refuses, before it closes the socket.
bool isLoginRefusal(const IrcMessage& message) {
    const std::string_view text = message.param(1);
    return message.command == "NOTICE" && message.param(0) == "*" &&
           (text == "Login authentication failed" || text == "Improperly formatted auth");
}

QString textOf(std::string_view utf8) {
    return QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
}

} // namespace

ChatClient::ChatClient(QString address, QString login, TokenFn token, ScheduleFn schedule,
                       ChatSendQueue::Clock now, ConnectionBounds bounds)
    : address_(std::move(address)), login_(std::move(login)), token_(std::move(token)),
      schedule_(schedule), bounds_(bounds),
      reconnector_(
          bounds.backoff, [this] { spawnDetached(open(nextNeed_)); }, &status_, schedule),
      queue_(schedule, std::move(now)), verdicts_(schedule) {
    checkNowThrough(status_, reconnector_, [this](const QString& why) { dropAndRetry(why); });
}

ChatClient::~ChatClient() {
    generation_.reset(); // a login still fetching its token finds the client gone
}

Task<void> ChatClient::connect() {
    using Phase = ConnectionState::Phase;
    const Phase phase = status_.state().phase;
    if (phase == Phase::Connecting || phase == Phase::Connected || phase == Phase::Reconnecting)
        co_return;
    auto attempt = std::make_shared<Completion<bool>>();
    attempt_ = attempt;
    status_.identify("Twitch chat", address_);
    status_.connecting();
    spawnDetached(open(TokenNeed::Current));
    co_await Completion<bool>::wait(std::move(attempt));
}

void ChatClient::disconnect() {
    ++*generation_;
    reconnector_.stop();
    dropSocket();
    releasing_.clear();
    partLater_.reset();
    queue_.clear("The chat client was disconnected");
    verdicts_.clear("The chat client was disconnected");
    if (auto attempt = std::exchange(attempt_, nullptr))
        attempt->fail("The chat client was disconnected");
    status_.disconnected();
}

Task<void> ChatClient::open(TokenNeed need) {
    const int mine = ++*generation_;
    std::weak_ptr<int> generation = generation_;
    QString token;
    QString failure;
    try {
        token = co_await token_(need);
    } catch (const Error& e) {
        failure = e.message();
    }
    if (auto current = generation.lock(); !current || *current != mine) co_return;
    if (!failure.isEmpty()) {
        attemptFailed("No Twitch token for chat: " + failure);
        co_return;
    }
    usedNeed_ = std::exchange(nextNeed_, TokenNeed::Current);
    refusal_.clear();
    socket_ = newWebSocket(bounds_);
    QWebSocket* socket = socket_.get();
    watch_ = std::make_unique<SocketWatch>(
        *socket, "Twitch chat", bounds_,
        [this, socket](const QString& why) { closed(socket, why); }, &status_);
    QObject::connect(socket, &QWebSocket::connected, socket, [this, token] {
        // One line per frame, as Twitch's own clients send them.
        sendLine("CAP REQ :twitch.tv/tags twitch.tv/commands twitch.tv/membership");
        sendLine("PASS oauth:" + token);
        sendLine("NICK " + login_);
    });
    QObject::connect(socket, &QWebSocket::textMessageReceived, socket,
                     [this, socket](const QString& frame) { handleFrame(socket, frame); });
    QObject::connect(socket, &QWebSocket::disconnected, socket, [this, socket] {
        QString why =
            socket->closeReason().isEmpty() ? socket->errorString() : socket->closeReason();
        closed(socket, why.isEmpty() ? "Twitch closed the chat connection" : why);
    });
    socket->open(QUrl(address_));
}

void ChatClient::handleFrame(QWebSocket* socket, const QString& frame) {
    const QByteArray bytes = frame.toUtf8();
    forEachIrcLine(std::string_view(bytes.constData(), size_t(bytes.size())),
                   [&](std::string_view line) {
                       // A line may close the socket (RECONNECT): the rest of the frame is
                       // for a connection that is gone.
                       if (socket != socket_.get()) return;
                       if (parseIrcLine(line, message_))
                           handle(message_);
                       else
                           qCInfo(lcChat) << "Twitch chat sent a line that is not IRC";
                   });
}

void ChatClient::handle(const IrcMessage& message) {
    const std::string_view command = message.command;
    if (command == "PING") return sendLine("PONG :" + textOf(message.param(0)));
    if (command == "376") return loggedInNow();
    if (isLoginRefusal(message)) {
        refusal_ = textOf(message.param(1));
        nextNeed_ = TokenNeed::Refreshed;
        return;
    }
    if (command == "RECONNECT") {
        qCInfo(lcChat) << "Twitch chat asked to reconnect";
        return dropAndRetry("Twitch asked to reconnect");
    }
    if (command == "USERSTATE") {
        const QString channel = textOf(message.param(0)).mid(1);
        const std::optional<std::string_view> badges = message.rawTag("badges");
        bool moderator = message.rawTag("mod") == "1" ||
                         (badges && (badges->find("broadcaster/") != std::string_view::npos ||
                                     badges->find("moderator/") != std::string_view::npos));
        if (moderator)
            moderated_.insert(channel);
        else
            moderated_.remove(channel);
    }
    verdicts_.heard(message);
    if (loggedIn()) received_.emit(message);
}

void ChatClient::loggedInNow() {
    // The channels held across the drop; holders that come back once the client counts as
    // logged in join theirs themselves.
    for (auto it = holds_.cbegin(); it != holds_.cend(); ++it)
        sendLine("JOIN #" + it.key());
    if (watch_) watch_->handshakeDone();
    reconnector_.connectionMade();
    queue_.open([this](const QString& line) { sendLine(line); });
    if (auto attempt = std::exchange(attempt_, nullptr)) attempt->complete(true);
}

void ChatClient::closed(QWebSocket* socket, QString why) {
    if (socket != socket_.get()) return;
    if (!refusal_.isEmpty()) why = "Twitch refused the chat login: " + refusal_;
    qCInfo(lcChat).noquote() << "Twitch chat of" << login_ << "closed:" << why;
    const bool refusedAfterRefresh = !refusal_.isEmpty() && usedNeed_ == TokenNeed::Refreshed;
    dropSocket();
    if (refusedAfterRefresh) {
        // Only logging in again can mend a token Twitch refuses even when fresh.
        ++*generation_;
        if (auto attempt = std::exchange(attempt_, nullptr)) attempt->fail(why);
        queue_.clear(why);
        verdicts_.clear(why);
        status_.failed(why);
        return;
    }
    attemptFailed(why);
}

void ChatClient::dropSocket() {
    watch_.reset(); // before the socket it watches
    socket_.reset();
}

void ChatClient::dropAndRetry(const QString& why) {
    dropSocket();
    lost(why);
}

void ChatClient::attemptFailed(const QString& why) {
    // The caller of the first login learns why; the tries go on.
    if (auto attempt = std::exchange(attempt_, nullptr)) attempt->fail(why);
    lost(why);
}

void ChatClient::lost(const QString& why) {
    queue_.pause();
    verdicts_.clear("The chat connection was lost before Twitch confirmed the message: " + why);
    releasing_.clear();
    partLater_.reset();
    moderated_.clear();
    reconnector_.connectionLost(why);
}

void ChatClient::join(const QString& channel) {
    if (++holds_[channel] > 1 || !loggedIn()) return;
    // Still joined when it was let go of only a moment ago.
    if (!releasing_.remove(channel)) sendLine("JOIN #" + channel);
}

void ChatClient::part(const QString& channel) {
    auto it = holds_.find(channel);
    if (it == holds_.end()) return;
    if (--*it > 0) return;
    holds_.erase(it);
    if (!loggedIn()) return;
    // Nodes being built again let go of their channel and take it at once again: the part
    // waits for the loop's next turn, so that they lose no line of it.
    releasing_.insert(channel);
    if (!partLater_)
        partLater_ = schedule_(std::chrono::milliseconds(0), [this] {
            partLater_ = Subscription{};
            for (const QString& released : std::exchange(releasing_, {}))
                sendLine("PART #" + released);
        });
}

Task<void> ChatClient::say(const QString& channel, const QString& text) {
    QString line = "PRIVMSG #" + channel + " :" + text;
    co_await queue_.send(std::move(line), privilegedIn(channel));
    co_await verdicts_.awaitVerdict(channel);
}

bool ChatClient::privilegedIn(const QString& channel) const {
    return channel == login_ || moderated_.contains(channel);
}

void ChatClient::sendLine(const QString& line) {
    if (socket_) socket_->sendTextMessage(line + "\r\n");
}

} // namespace lattiscope

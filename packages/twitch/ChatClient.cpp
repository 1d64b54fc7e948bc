#include "packages/twitch/ChatClient.h"

#include "core/engine/ExecutionContext.h"
#include "packages/kit/PackageEnvironment.h"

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
      schedule_(schedule), socket_("Twitch chat", lcChat(), bounds, schedule, protocol()),
      queue_(schedule, std::move(now)), verdicts_(schedule) {
    opened_ = socket_.opened().connect([this] { spawnDetached(logIn()); });
    frames_ = socket_.received().connect([this](const QString& frame) { handleFrame(frame); });
    ended_ = socket_.ended().connect([this](const PeerEnd& end) { ended(end); });
}

ChatClient::~ChatClient() {
    generation_.reset(); // a login still fetching its token finds the client gone
}

PeerProtocol ChatClient::protocol() {
    // Logged in at the end of the welcome.
    PeerProtocol protocol = protocolWith(PeerHandshake::Protocol);
    protocol.readClose = [this](const PeerClose& close) { return readClose(close); };
    return protocol;
}

Task<void> ChatClient::connect() {
    using Phase = ConnectionState::Phase;
    const Phase phase = status().state().phase;
    if (phase == Phase::Connecting || phase == Phase::Connected || phase == Phase::Reconnecting)
        co_return;
    auto attempt = std::make_shared<Completion<bool>>();
    attempt_ = attempt;
    nextNeed_ = TokenNeed::Current;
    socket_.setAddress(address_);
    co_await Completion<bool>::wait(std::move(attempt));
}

void ChatClient::disconnect() {
    queue_.clear("The chat client was disconnected");
    verdicts_.clear("The chat client was disconnected");
    if (auto attempt = std::exchange(attempt_, nullptr))
        attempt->fail("The chat client was disconnected");
    socket_.setAddress(std::nullopt);
}

Task<void> ChatClient::logIn() {
    const int mine = *generation_;
    std::weak_ptr<int> generation = generation_;
    const TokenNeed need = nextNeed_;
    QString token;
    QString failure;
    try {
        token = co_await token_(need);
    } catch (const Error& e) {
        failure = e.message();
    }
    if (auto current = generation.lock(); !current || *current != mine) co_return;
    if (!failure.isEmpty()) {
        socket_.end(PeerEnding::Retry, "No Twitch token for chat: " + failure);
        co_return;
    }
    usedNeed_ = std::exchange(nextNeed_, TokenNeed::Current);
    refusal_.clear();
    // One line per frame, as Twitch's own clients send them.
    sendLine("CAP REQ :twitch.tv/tags twitch.tv/commands twitch.tv/membership");
    sendLine("PASS oauth:" + token);
    sendLine("NICK " + login_);
}

void ChatClient::handleFrame(const QString& frame) {
    const int mine = *generation_;
    const QByteArray bytes = frame.toUtf8();
    forEachIrcLine(std::string_view(bytes.constData(), size_t(bytes.size())),
                   [&](std::string_view line) {
                       // A line may close the socket (RECONNECT): the rest of the frame is
                       // for a connection that is gone.
                       if (*generation_ != mine) return;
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
    if (command == "RECONNECT") return socket_.end(PeerEnding::Resume, "Twitch asked to reconnect");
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
    socket_.handshakeDone();
    queue_.open([this](const QString& line) { sendLine(line); });
    if (auto attempt = std::exchange(attempt_, nullptr)) attempt->complete(true);
}

PeerEnd ChatClient::readClose(const PeerClose& close) {
    if (!refusal_.isEmpty()) {
        const QString why = "Twitch refused the chat login: " + refusal_;
        // Only logging in again can mend a token Twitch refuses even when fresh.
        if (usedNeed_ == TokenNeed::Refreshed) return {PeerEnding::NeedsUser, why};
        return {PeerEnding::Retry, why};
    }
    QString why = close.reason.isEmpty() ? close.error : close.reason;
    return {PeerEnding::Retry, why.isEmpty() ? QString("Twitch closed the chat connection") : why};
}

void ChatClient::ended(const PeerEnd& end) {
    ++*generation_;
    releasing_.clear();
    partLater_.reset();
    moderated_.clear();
    // The caller of the first login learns why; the tries go on unless the user must act.
    if (auto attempt = std::exchange(attempt_, nullptr)) attempt->fail(end.why);
    if (end.ending == PeerEnding::Retry || end.ending == PeerEnding::Resume) {
        queue_.pause();
        verdicts_.clear("The chat connection was lost before Twitch confirmed the message: " +
                        end.why);
        return;
    }
    queue_.clear(end.why);
    verdicts_.clear(end.why);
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
    socket_.send(line + "\r\n");
}

} // namespace lattiscope

#include "packages/discord/GatewaySession.h"

#include "core/JsonText.h"
#include "core/JsonWriter.h"
#include "packages/discord/GatewayPayload.h"
#include "packages/kit/PackageEnvironment.h"
#include "packages/kit/PeerSocket.h"

#include <QRandomGenerator>
#include <QUrl>
#include <QWebSocket>
#include <algorithm>

namespace lattiscope {

namespace bj = boost::json;

namespace {

const QLoggingCategory& lcGateway() {
    return packageLog("discord");
}

// Ops of the Gateway protocol.
enum Op : int64_t {
    Dispatch = 0,
    Heartbeat = 1,
    Identify = 2,
    Resume = 6,
    Reconnect = 7,
    InvalidSession = 9,
    Hello = 10,
    HeartbeatAck = 11,
};

// A close code of the private range: Discord keeps the session of a socket closed with it.
constexpr int kCloseKeepingSession = 4000;

// A resume address as Discord gives it, with the version and encoding the first one had.
QUrl resumeUrl(const QString& resumeAddress, const QString& firstAddress) {
    QUrl url(resumeAddress);
    if (url.path().isEmpty()) url.setPath("/");
    if (!url.hasQuery()) url.setQuery(QUrl(firstAddress).query());
    return url;
}

} // namespace

std::optional<QString> finalCloseReason(int code) {
    switch (code) {
    case 4004:
        return QString("Discord refused the bot token (4004)");
    case 4010:
    case 4011:
        return QString("Discord asks for sharding (%1)").arg(code);
    case 4012:
        return QString("Discord refused the API version (4012)");
    case 4013:
        return QString("Discord refused the intents (4013)");
    case 4014:
        return QString("Discord refused the intents: the bot needs the Message Content intent "
                       "(4014)");
    default:
        return std::nullopt;
    }
}

GatewaySession::GatewaySession(Options options)
    : options_(std::move(options)),
      reconnector_(
          options_.backoff, [this] { connectSocket(); }, &status_, options_.schedule) {
    if (!options_.jitter)
        options_.jitter = [] { return QRandomGenerator::global()->generateDouble(); };
    checkNowThrough(status_, reconnector_,
                    [this](const QString& why) { reconnect(why, Next::Resume); });
}

GatewaySession::~GatewaySession() = default;

void GatewaySession::open() {
    reconnector_.stop();
    everReady_ = false;
    sessionId_.clear();
    lastSequence_.reset();
    status_.identify("Discord's Gateway", options_.address);
    status_.connecting();
    connectSocket();
}

void GatewaySession::close() {
    reconnector_.stop();
    heartbeat_.reset();
    if (socket_) socket_->close(QWebSocketProtocol::CloseCodeNormal);
    dropSocket();
    live_ = false;
    status_.disconnected();
}

void GatewaySession::connectSocket() {
    heartbeat_.reset();
    helloSeen_ = false;
    ackPending_ = false;
    live_ = false;
    QUrl url = sessionId_.isEmpty() || resumeAddress_.isEmpty()
                   ? QUrl(options_.address)
                   : resumeUrl(resumeAddress_, options_.address);
    dropSocket();
    socket_ = newWebSocket(options_.bounds);
    QWebSocket* raw = socket_.get();
    watch_ = std::make_unique<SocketWatch>(
        *raw, "Discord's Gateway", options_.bounds,
        [this](const QString& why) { reconnect(why, Next::Resume); }, &status_);
    QObject::connect(raw, &QWebSocket::textMessageReceived, raw,
                     [this, raw](const QString& text) { handle(raw, text); });
    QObject::connect(raw, &QWebSocket::disconnected, raw, [this, raw] { closed(raw); });
    raw->open(url);
}

void GatewaySession::handle(QWebSocket* socket, const QString& text) {
    if (socket != socket_.get()) return;
    const QByteArray utf8 = text.toUtf8();
    std::optional<GatewayPayload> payload =
        readGatewayPayload(std::string_view(utf8.constData(), size_t(utf8.size())));
    if (!payload) {
        qCWarning(lcGateway) << "Discord sent a Gateway message without an op; it is ignored";
        return;
    }
    if (payload->sequence) lastSequence_ = payload->sequence;
    const bj::value& data = payload->data;
    switch (payload->op) {
    case Hello:
        return hello(data);
    case HeartbeatAck:
        ackPending_ = false;
        return;
    case Heartbeat:
        // Discord wants a beat now; the timer keeps its rhythm.
        return send(
            {{"op", Heartbeat}, {"d", lastSequence_ ? bj::value(*lastSequence_) : nullptr}});
    case Dispatch:
        if (payload->eventName) dispatch(*payload->eventName, data);
        return;
    case Reconnect:
        return reconnect("Discord asked to reconnect", Next::Resume);
    case InvalidSession:
        return reconnect("Discord invalidated the session",
                         data.is_bool() && data.get_bool() ? Next::Resume : Next::Identify);
    default:
        return;
    }
}

void GatewaySession::hello(const bj::value& data) {
    if (helloSeen_) return;
    const bj::object* hello = data.if_object();
    const bj::value* interval = hello ? hello->if_contains("heartbeat_interval") : nullptr;
    if (!interval || !interval->is_number() || interval->to_number<double>() <= 0)
        return reconnect("Discord's Hello has no heartbeat interval", Next::Resume);
    helloSeen_ = true;
    // Bounded so that no number Discord sends can overflow the timer.
    intervalMs_ = int64_t(std::min(interval->to_number<double>(), double(kLongestHeartbeatMs)));
    const auto firstBeat =
        std::chrono::milliseconds(int64_t(double(intervalMs_) * options_.jitter()));
    heartbeat_ = options_.schedule(firstBeat, [this] { beat(); });
    const bj::string token = toJsonText(options_.token);
    if (!sessionId_.isEmpty()) {
        send({{"op", Resume},
              {"d", bj::object{{"token", token},
                               {"session_id", toJsonText(sessionId_)},
                               {"seq", lastSequence_ ? bj::value(*lastSequence_) : nullptr}}}});
        return;
    }
    lastSequence_.reset(); // a new session counts afresh
    send({{"op", Identify},
          {"d", bj::object{{"token", token},
                           {"intents", kIntents},
                           {"properties", bj::object{{"os", "linux"},
                                                     {"browser", "Lattiscope"},
                                                     {"device", "Lattiscope"}}}}}});
}

void GatewaySession::beat() {
    if (ackPending_)
        return reconnect("Discord did not acknowledge the last heartbeat", Next::Resume);
    ackPending_ = true;
    send({{"op", Heartbeat}, {"d", lastSequence_ ? bj::value(*lastSequence_) : nullptr}});
    heartbeat_ = options_.schedule(std::chrono::milliseconds(intervalMs_), [this] { beat(); });
}

void GatewaySession::dispatch(const QString& event, const bj::value& data) {
    const bj::object* fields = data.if_object();
    if (event == "READY" && fields) {
        sessionId_ =
            fields->contains("session_id") ? stringValueText(fields->at("session_id")) : QString();
        resumeAddress_ = fields->contains("resume_gateway_url")
                             ? stringValueText(fields->at("resume_gateway_url"))
                             : QString();
    }
    if (event == "READY" || event == "RESUMED") {
        if (watch_) watch_->handshakeDone();
        live_ = true;
        reconnector_.connectionMade();
        if (!std::exchange(everReady_, true)) ready_.emit();
    }
    if (fields) dispatched_.emit(event, *fields);
}

void GatewaySession::send(const bj::object& payload) {
    if (socket_) socket_->sendTextMessage(QString::fromStdString(writeJson(payload)));
}

void GatewaySession::closed(QWebSocket* socket) {
    if (socket != socket_.get()) return;
    const int code = int(socket->closeCode());
    const QString reason = socket->closeReason();
    // Without a close frame from Discord the socket itself says what went wrong.
    const bool failed =
        reason.isEmpty() && code < 4000 && socket->error() != QAbstractSocket::UnknownSocketError;
    const QString failure = socket->errorString();
    dropSocket();
    if (std::optional<QString> final = finalCloseReason(code)) {
        sessionId_.clear();
        return lost(*final, false);
    }
    // These codes end the session: the next connection identifies afresh.
    if (code == 4003 || code == 4007 || code == 4009) sessionId_.clear();
    if (failed) return lost("The Gateway connection failed: " + failure, true);
    lost(reason.isEmpty() ? QString("Discord closed the Gateway (%1)").arg(code)
                          : QString("Discord closed the Gateway (%1): %2").arg(code).arg(reason),
         true);
}

void GatewaySession::reconnect(const QString& why, Next next) {
    if (next == Next::Identify)
        sessionId_.clear();
    else if (socket_ && socket_->state() == QAbstractSocket::ConnectedState)
        // Closing with 1000 or 1001 would end the session Discord keeps for the resume.
        socket_->close(QWebSocketProtocol::CloseCode(kCloseKeepingSession), "Resuming");
    dropSocket();
    lost(why, true);
}

void GatewaySession::dropSocket() {
    watch_.reset(); // before the socket it watches
    socket_.reset();
}

void GatewaySession::lost(const QString& why, bool retry) {
    heartbeat_.reset();
    live_ = false;
    qCInfo(lcGateway).noquote() << "Discord Gateway:" << why;
    // Whoever waits on the first READY learns why; the tries go on all the same.
    if (!everReady_) failedBeforeReady_.emit(why);
    if (!retry)
        status_.failed(why);
    else if (options_.keepOpen && options_.keepOpen())
        reconnector_.connectionLost(why);
    else
        status_.disconnected(why);
}

} // namespace lattiscope

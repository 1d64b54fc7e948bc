/*
 * Runs one bot's Gateway connection on top of a PeerSocket. The socket hands each text frame to
 * handle(), which parses it and routes it by op to hello(), beat() or dispatch(), and hands each
 * end to ended(), which resets the per-connection state. The protocol callbacks choose the address
 * of each attempt, turn close codes into retry or give-up outcomes, and count failures at the
 * resume address. The session id, resume address and last sequence outlive a connection, so a
 * later Hello sends Resume rather than Identify. open() clears them, and any path that clears
 * sessionId_ forces a fresh Identify.
 */
#include "packages/discord/GatewaySession.h"

#include "core/values/JsonText.h"
#include "core/values/JsonWriter.h"
#include "packages/discord/GatewayPayload.h"
#include "packages/kit/PackageEnvironment.h"

#include <QRandomGenerator>
#include <QUrl>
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

// Failed attempts in a row at a resume address of its own before the session is given up:
// one may fail by chance, a host that is gone would keep the bot away for good.
constexpr int kResumeAttempts = 2;

// A resume address as Discord gives it, with the version and encoding the first one had.
QUrl resumeUrl(const QString& resumeAddress, const QString& firstAddress) {
    // Fills in only what the resume address lacks: an empty path becomes "/", and a missing query
    // is copied from the first address, so the resumed socket asks for the same version and
    // encoding.
    QUrl url(resumeAddress);
    if (url.path().isEmpty()) url.setPath("/");
    if (!url.hasQuery()) url.setQuery(QUrl(firstAddress).query());
    return url;
}

} // namespace

// A listed code means retrying cannot help. Every other code returns none and is retried,
// including the three that readClose clears the session for.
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

// options_ is declared before socket_, so socket_'s initialiser can read the moved-in bounds,
// backoff and schedule. The jitter is first needed at Hello, so setting its default in the body is
// early enough.
GatewaySession::GatewaySession(Options options)
    : options_(std::move(options)),
      socket_("Discord's Gateway", lcGateway(), withBackoff(options_.bounds, options_.backoff),
              options_.schedule, protocol()) {
    if (!options_.jitter)
        options_.jitter = [] { return QRandomGenerator::global()->generateDouble(); };
    received_ = socket_.received().connect([this](const QString& text) { handle(text); });
    ended_ = socket_.ended().connect([this](const PeerEnd& end) { ended(end); });
}

GatewaySession::~GatewaySession() = default;

PeerProtocol GatewaySession::protocol() {
    PeerProtocol protocol = protocolWith(PeerHandshake::Protocol);
    protocol.nextAddress = [this] { return nextAddress(); };
    protocol.readClose = [this](const PeerClose& close) { return readClose(close); };
    protocol.readRetry = [this](const PeerEnd& end) { return readRetry(end); };
    // Any close but the user's keeps the session for a resume: 1000 and 1001 would end it.
    protocol.closeCodes.retry = kCloseKeepingSession;
    // keepTrying is false when no keepOpen callback was given.
    protocol.keepTrying = [this] { return options_.keepOpen && options_.keepOpen(); };
    return protocol;
}

// Clearing the session id and sequence makes the first Hello send Identify. Clearing everReady_
// lets ready() and failedBeforeReady() fire again for this open.
void GatewaySession::open() {
    everReady_ = false;
    sessionId_.clear();
    lastSequence_.reset();
    socket_.setAddress(options_.address);
}

void GatewaySession::close() {
    socket_.setAddress(std::nullopt);
}

// Called for each attempt. With no session or no resume address, the main address is used and the
// resume failure count restarts. Otherwise the attempt resumes at the resume address, and it only
// counts as being at a resume address when that URL differs from the main one.
QString GatewaySession::nextAddress() {
    atResumeAddress_ = false;
    if (sessionId_.isEmpty() || resumeAddress_.isEmpty()) {
        resumeFailures_ = 0;
        return options_.address;
    }
    const QUrl url = resumeUrl(resumeAddress_, options_.address);
    // Where it is the main address, giving the session up would reach no other host.
    atResumeAddress_ = url != QUrl(options_.address);
    return url.toString(QUrl::FullyEncoded);
}

// A final code clears the session and returns NeedsUser with its reason. Any other code retries,
// and unless it is one of the three below, the kept session is resumed at the next Hello.
PeerEnd GatewaySession::readClose(const PeerClose& close) {
    if (std::optional<QString> final = finalCloseReason(close.code)) {
        sessionId_.clear();
        return {PeerEnding::NeedsUser, *final};
    }
    // These codes end the session: the next connection identifies afresh.
    if (close.code == 4003 || close.code == 4007 || close.code == 4009) sessionId_.clear();
    // Without a close frame from Discord the socket itself says what went wrong.
    if (close.reason.isEmpty() && close.code < 4000 && !close.error.isEmpty())
        return {PeerEnding::Retry, "The Gateway connection failed: " + close.error};
    // With code 4000 and reason "x" this reads "Discord closed the Gateway (4000): x"; with an
    // empty reason it shows only the code.
    return {PeerEnding::Retry,
            close.reason.isEmpty()
                ? QString("Discord closed the Gateway (%1)").arg(close.code)
                : QString("Discord closed the Gateway (%1): %2").arg(close.code).arg(close.reason)};
}

// An end is passed on unchanged when it happens while live_ is set, when there is no session, or
// when the attempt was not at a resume address of its own. With kResumeAttempts 2, the first
// failure is passed on. The second clears the session, so nextAddress() picks the main address and
// hello() identifies afresh, and the new reason keeps the original one.
PeerEnd GatewaySession::readRetry(const PeerEnd& end) {
    if (!atResumeAddress_ || live_ || sessionId_.isEmpty()) return end;
    if (++resumeFailures_ < kResumeAttempts) return end;
    sessionId_.clear();
    qCWarning(lcGateway) << "Events Discord sent since the Gateway session was lost are lost: "
                            "a new session is not handed them";
    return {end.ending, QString("Discord's resume address failed %1 attempts in a row (%2); "
                                "starting afresh with a new session at the main Gateway address")
                            .arg(kResumeAttempts)
                            .arg(end.why)};
}

void GatewaySession::handle(const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    std::optional<GatewayPayload> payload =
        readGatewayPayload(std::string_view(utf8.constData(), size_t(utf8.size())));
    if (!payload) {
        qCWarning(lcGateway) << "Discord sent a Gateway message without an op; it is ignored";
        return;
    }
    // A payload carrying "s" updates the sequence before it is handled, so heartbeats and a later
    // Resume report the newest one. A payload without it leaves the value as it was.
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
    // Only a data value of true keeps the session for a resume. false, null or anything else
    // clears it, so the next connection identifies.
    case InvalidSession:
        return reconnect("Discord invalidated the session",
                         data.is_bool() && data.get_bool() ? Next::Resume : Next::Identify);
    default:
        return;
    }
}

// Runs once per connection: helloSeen_ makes a repeated Hello do nothing until ended() clears it.
// A missing, non-numeric, zero or negative interval ends the socket so it reconnects.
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
    // With a stored session id, Hello resumes it and sends the last sequence, or null if there is
    // none. Otherwise Hello identifies with the intents and resets the sequence.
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

// When a beat finds the previous one still unacknowledged, it ends the socket for a resume instead
// of sending. Otherwise it marks the ACK as pending, sends, and schedules the next beat one full
// interval later.
void GatewaySession::beat() {
    if (ackPending_)
        return reconnect("Discord did not acknowledge the last heartbeat", Next::Resume);
    ackPending_ = true;
    send({{"op", Heartbeat}, {"d", lastSequence_ ? bj::value(*lastSequence_) : nullptr}});
    heartbeat_ = options_.schedule(std::chrono::milliseconds(intervalMs_), [this] { beat(); });
}

// READY carries the session id and resume address, and a field missing from it clears the stored
// value. Either READY or RESUMED marks the connection live, resets the resume failure count and
// tells the socket the handshake is done. ready() is emitted only on the first such event since
// open(). Every dispatch whose data is an object is then passed on, READY included.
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
        live_ = true;
        resumeFailures_ = 0;
        socket_.handshakeDone();
        if (!std::exchange(everReady_, true)) ready_.emit();
    }
    if (fields) dispatched_.emit(event, *fields);
}

void GatewaySession::send(const bj::object& payload) {
    socket_.send(QString::fromStdString(writeJson(payload)));
}

// The socket always ends with PeerEnding::Resume. Whether the next Hello resumes depends only on
// sessionId_, which Identify clears here first.
void GatewaySession::reconnect(const QString& why, Next next) {
    if (next == Next::Identify) sessionId_.clear();
    socket_.end(PeerEnding::Resume, why);
}

// Resets only the per-connection state, so the next Hello starts a new heartbeat. The session id,
// resume address and sequence stay for a resume.
void GatewaySession::ended(const PeerEnd& end) {
    heartbeat_.reset();
    live_ = false;
    helloSeen_ = false;
    ackPending_ = false;
    // Whoever waits on the first READY learns why; the tries go on all the same.
    if (!everReady_ && !end.why.isEmpty()) failedBeforeReady_.emit(end.why);
}

} // namespace lattiscope

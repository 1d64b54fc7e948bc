/*
 * Runs one connection to an OBS WebSocket server and tracks its session phase, which goes Idle,
 * AwaitingHello, Identifying, Identified. The socket's signals drive it: opening restarts the
 * handshake, each received frame is parsed and routed by op, and an ending fails every waiting
 * request and then emits `closed_`. Requests and batches get increasing ids and a Completion in
 * `waiting_` before they are sent, and each answer is matched back by that id. Events go to one
 * Signal per event type, created on first subscription.
 */
#include "packages/obs/ObsClient.h"

#include "core/values/Error.h"
#include "core/values/JsonFields.h"
#include "core/values/JsonText.h"
#include "core/values/JsonWriter.h"
#include "packages/kit/PackageEnvironment.h"

#include <QCryptographicHash>
#include <boost/json/array.hpp>

namespace lattiscope {

namespace json = boost::json;

namespace {

// The op codes of the "op" member that this client sends or acts on; `receive` logs and drops any
// other op.
enum Op {
    Hello = 0,
    Identify = 1,
    Identified = 2,
    Event = 5,
    Request = 6,
    RequestResponse = 7,
    RequestBatch = 8,
    RequestBatchResponse = 9,
};

const QLoggingCategory& log() {
    return packageLog("obs");
}

// Hashes the UTF-8 bytes and returns the base64 as text, so the result can be joined with more
// text and hashed again.
QString sha256Base64(const QString& text) {
    return QString::fromLatin1(
        QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toBase64());
}

} // namespace

QString obsAuthentication(const QString& password, const QString& salt, const QString& challenge) {
    return sha256Base64(sha256Base64(password + salt) + challenge);
}

// Built once on first call; `value` returns an empty QString for a code not listed, for example
// 208.
QString obsStatusName(int64_t code) {
    static const QHash<int64_t, QString> names{
        {100, "Success"},
        {203, "MissingRequestType"},
        {204, "UnknownRequestType"},
        {205, "GenericError"},
        {206, "UnsupportedRequestBatchExecutionType"},
        {207, "NotReady"},
        {300, "MissingRequestField"},
        {301, "MissingRequestData"},
        {400, "InvalidRequestField"},
        {401, "InvalidRequestFieldType"},
        {402, "RequestFieldOutOfRange"},
        {403, "RequestFieldEmpty"},
        {404, "TooManyRequestFields"},
        {500, "OutputRunning"},
        {501, "OutputNotRunning"},
        {502, "OutputPaused"},
        {503, "OutputNotPaused"},
        {504, "OutputDisabled"},
        {505, "StudioModeActive"},
        {506, "StudioModeNotActive"},
        {600, "ResourceNotFound"},
        {601, "ResourceAlreadyExists"},
        {602, "InvalidResourceType"},
        {603, "NotEnoughResources"},
        {604, "InvalidResourceState"},
        {605, "InvalidInputKind"},
        {606, "ResourceNotConfigurable"},
        {607, "InvalidFilterKind"},
        {700, "ResourceCreationFailed"},
        {701, "ResourceActionFailed"},
        {702, "RequestProcessingFailed"},
        {703, "CannotAct"},
    };
    return names.value(code);
}

// `options_` is declared before `socket_` and `waiting_`, so it is already moved in when they read
// its bounds and schedules; `protocol()` only captures `this` here, and its lambdas run later.
ObsClient::ObsClient(Options options)
    : options_(std::move(options)),
      socket_("OBS", log(), options_.bounds, options_.backoff, protocol()),
      waiting_({"OBS", &log(), options_.schedule}) {
    // Every open, including a reconnect, starts the handshake over: until a Hello arrives, no
    // Identified or Event is acted on.
    opened_ = socket_.opened().connect([this] { phase_ = Phase::AwaitingHello; });
    received_ = socket_.received().connect([this](const QString& text) { receive(text); });
    ended_ = socket_.ended().connect([this](const PeerEnd& end) { ended(end); });
}

// `ended_` is dropped first so that a socket ending during teardown does not call `ended`;
// `closed_` is not emitted for a destroyed client.
ObsClient::~ObsClient() {
    ended_.reset();
    phase_ = Phase::Idle;
    waiting_.failAll("The OBS connection closed");
}

PeerProtocol ObsClient::protocol() {
    // The socket counts the session as open only once `receive` calls `handshakeDone` on
    // Identified.
    PeerProtocol protocol = protocolWith(PeerHandshake::Protocol); // identified
    protocol.subprotocols = {"obswebsocket.json"};
    protocol.readClose = [this](const PeerClose& close) { return readClose(close); };
    // With no hook set, every attempt may go ahead.
    protocol.beforeAttempt = [this] {
        return options_.beforeAttempt ? options_.beforeAttempt() : std::nullopt;
    };
    return protocol;
}

// The first call gives the socket its address, and every later call asks it to reconnect.
void ObsClient::open() {
    if (!socket_.address())
        socket_.setAddress(options_.url.toString(QUrl::FullyEncoded));
    else
        socket_.reconnect();
}

void ObsClient::close() {
    socket_.stop();
}

// It records how OBS closed, for `ended`, and chooses whether to retry. For example, code 1000
// with no reason leaves {0, ""}, and the reason then falls back to the socket's error text; code
// 4009 with reason "x" gives {4009, "x"}.
PeerEnd ObsClient::readClose(const PeerClose& close) {
    // 1000 and no reason: a plain close, or none at all.
    ObsClosed closed;
    if (close.code != 1000 || !close.reason.isEmpty()) closed = {close.code, close.reason};
    if (closed.reason.isEmpty()) closed.reason = close.error;
    peerClosed_ = closed;
    const QString at = "OBS at " + options_.url.toString();
    // A session the OBS user ended stays ended until the user connects again.
    if (closed.code == obsClose::SessionInvalidated)
        return {PeerEnding::NeedsUser, at + " ended this session"};
    // A wrong or missing password is retried with backoff, and the text tells which of the two it
    // was.
    if (closed.code == obsClose::AuthenticationFailed)
        return {PeerEnding::Retry,
                options_.password ? at + " refused the password" : at + " asks for a password"};
    return {PeerEnding::Retry,
            closed.reason.isEmpty() ? at + " closed the connection" : closed.reason};
}

// `peerClosed_` is taken and cleared so the next session does not inherit it. When OBS sent no
// close, the lost-connection text carries the socket's reason, and `closed_` gets code 0 with that
// reason.
void ObsClient::ended(const PeerEnd& end) {
    phase_ = Phase::Idle;
    std::optional<ObsClosed> closed = std::exchange(peerClosed_, std::nullopt);
    waiting_.failAll(closed || end.why.isEmpty() ? QString("The OBS connection closed")
                                                 : "The OBS connection was lost: " + end.why);
    closed_.emit(closed.value_or(ObsClosed{0, end.why}));
}

// The signal for a type stays in `events_` after its last subscription ends, so a type that was
// ever subscribed keeps a map entry.
Subscription ObsClient::onEvent(const QString& eventType,
                                std::function<void(const json::object&)> listener) {
    auto& signal = events_[eventType];
    if (!signal) signal = std::make_shared<Signal<const json::object&>>();
    return signal->connect(std::move(listener));
}

// Only Request and RequestBatch get an id and a Completion, and Identify returns null. Ids are
// decimal strings counting up from "0" for the client's lifetime, and each is registered in
// `waiting_` before the frame goes out.
std::shared_ptr<ObsClient::Answer> ObsClient::send(int op, json::object d, const QString& what) {
    std::shared_ptr<Answer> answer;
    if (op == Request || op == RequestBatch) {
        std::string id = std::to_string(nextRequestId_++);
        d["requestId"] = id;
        answer = waiting_.expect(std::move(id), what, options_.bounds.request);
    }
    // Every frame has the form {"op": op, "d": d}.
    std::string text = writeJson(json::object{{"op", op}, {"d", std::move(d)}});
    socket_.send(QString::fromUtf8(text.data(), qsizetype(text.size())));
    return answer;
}

Task<ObsResponse> ObsClient::request(QString requestType, json::object data) {
    // This check runs before any frame is sent, so a request made between sessions never reaches
    // the socket.
    if (!isIdentified()) throw Error("The OBS connection is not open");
    json::object d{{"requestType", toJsonText(requestType)}};
    // "requestData" is left out when there are no fields.
    if (!data.empty()) d["requestData"] = std::move(data);
    json::object answer =
        co_await Answer::wait(send(Request, std::move(d), '"' + requestType + '"'));
    co_return readObsResponse(answer);
}

Task<std::vector<ObsResponse>> ObsClient::batch(std::vector<ObsRequest> requests,
                                                HaltOnFailure halt) {
    if (!isIdentified()) throw Error("The OBS connection is not open");
    json::array list;
    for (auto& r : requests) {
        json::object one{{"requestType", toJsonText(r.requestType)}};
        if (!r.data.empty()) one["requestData"] = std::move(r.data);
        list.push_back(std::move(one));
    }
    json::object d;
    // OBS receives "haltOnFailure" as a JSON bool.
    d["haltOnFailure"] = halt == HaltOnFailure::Yes;
    d["requests"] = std::move(list);
    json::object answer =
        co_await Answer::wait(send(RequestBatch, std::move(d), "a batch of requests"));
    // When halting, OBS may answer fewer requests than were sent.
    co_return readObsBatchResponses(answer);
}

// Each op is acted on only in its phase: a Hello only while AwaitingHello (so a second Hello is
// ignored), Identified only while Identifying, and events only once Identified. Answers are
// delivered in any phase because `waiting_` matches them by id.
void ObsClient::receive(const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    std::optional<ObsMessage> message =
        readObsMessage(std::string_view(utf8.constData(), size_t(utf8.size())));
    if (!message) {
        qCWarning(log()) << "Dropped a malformed message from OBS";
        return;
    }
    switch (message->op) {
    case Hello:
        if (phase_ == Phase::AwaitingHello) answerHello(message->d);
        return;
    case Identified:
        if (phase_ != Phase::Identifying) return;
        // The phase is set before `identified_` is emitted, so its listeners may send requests at
        // once.
        phase_ = Phase::Identified;
        socket_.handshakeDone();
        identified_.emit();
        return;
    case Event:
        if (phase_ == Phase::Identified) deliverEvent(message->d);
        return;
    case RequestResponse:
    case RequestBatchResponse:
        deliverAnswer(message->d);
        return;
    default:
        qCWarning(log()) << "Dropped a message of unknown op" << message->op << "from OBS";
    }
}

void ObsClient::answerHello(const json::object& hello) {
    // Authentication is added only when the Hello asks for it and a password is set. Otherwise
    // Identify goes without it, OBS closes with 4009, and `readClose` reports it.
    json::object identify{{"rpcVersion", 1}, {"eventSubscriptions", options_.eventSubscriptions}};
    const json::value* auth = hello.if_contains("authentication");
    if (auth && auth->is_object()) {
        // Without a password OBS refuses the session, which is what the user learns.
        if (options_.password)
            identify["authentication"] =
                toJsonText(obsAuthentication(*options_.password, textIn(auth->get_object(), "salt"),
                                             textIn(auth->get_object(), "challenge")));
    }
    // The phase is set before Identify is sent, so an Identified that answers it is accepted.
    phase_ = Phase::Identifying;
    send(Identify, std::move(identify));
}

void ObsClient::deliverEvent(const json::object& event) {
    // Events of a type no one ever subscribed to are dropped here.
    auto it = events_.constFind(textIn(event, "eventType"));
    if (it == events_.constEnd()) return;
    static const json::object none;
    // When eventData is missing or is not a record, listeners get the empty `none`.
    const json::value* data = event.if_contains("eventData");
    // The signal is held while it runs: a listener may end the last subscription to it.
    auto signal = *it;
    signal->emit(data && data->is_object() ? data->get_object() : none);
}

void ObsClient::deliverAnswer(const json::object& answer) {
    // The answer's "requestId" picks the Completion that `send` registered for it.
    waiting_.complete(answer.if_contains("requestId"), answer);
}

} // namespace lattiscope

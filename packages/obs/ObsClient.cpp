#include "packages/obs/ObsClient.h"

#include "core/Error.h"
#include "core/JsonFields.h"
#include "core/JsonText.h"
#include "core/JsonWriter.h"
#include "packages/kit/PackageEnvironment.h"
#include "packages/kit/PeerSocket.h"

#include <QCryptographicHash>
#include <QWebSocketHandshakeOptions>
#include <boost/json/array.hpp>

namespace lattiscope {

namespace json = boost::json;

namespace {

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

QString sha256Base64(const QString& text) {
    return QString::fromLatin1(
        QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toBase64());
}

} // namespace

QString obsAuthentication(const QString& password, const QString& salt, const QString& challenge) {
    return sha256Base64(sha256Base64(password + salt) + challenge);
}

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

ObsClient::ObsClient(Options options)
    : options_(std::move(options)), waiting_({"OBS", &log(), options_.schedule}) {
    limitIncoming(socket_, options_.bounds);
    QObject::connect(&socket_, &QWebSocket::textMessageReceived, this,
                     [this](const QString& text) { receive(text); });
    QObject::connect(&socket_, &QWebSocket::stateChanged, this,
                     [this](QAbstractSocket::SocketState state) {
                         if (state == QAbstractSocket::UnconnectedState) finish();
                     });
    // A refused connection may end without a state change.
    QObject::connect(&socket_, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this,
                     [this] {
                         if (socket_.state() == QAbstractSocket::UnconnectedState) finish();
                     });
}

ObsClient::~ObsClient() {
    socket_.disconnect(this);
    closeWithGoodbye(socket_);
    socket_.abort();
    phase_ = Phase::Closed;
    failPending();
}

void ObsClient::open() {
    if (phase_ != Phase::Idle) return;
    phase_ = Phase::AwaitingHello;
    watch_ = std::make_unique<SocketWatch>(
        socket_, "OBS at " + options_.url.toString(), options_.bounds,
        [this](const QString& why) { lost(why); }, options_.status, options_.schedule);
    QWebSocketHandshakeOptions handshake;
    handshake.setSubprotocols({"obswebsocket.json"});
    socket_.open(options_.url, handshake);
}

void ObsClient::close() {
    if (phase_ == Phase::Closed) return;
    if (socket_.state() == QAbstractSocket::ConnectedState)
        closeWithGoodbye(socket_);
    else
        socket_.abort();
    finish(); // the state change may come later, or not at all for a socket never opened
}

void ObsClient::lost(const QString& why) {
    lostReason_ = why;
    socket_.abort();
    finish();
}

void ObsClient::finish() {
    if (phase_ == Phase::Closed) return;
    phase_ = Phase::Closed;
    watch_.reset();
    ObsClosed closed;
    if (socket_.closeCode() != QWebSocketProtocol::CloseCodeNormal ||
        !socket_.closeReason().isEmpty()) {
        closed.code = int(socket_.closeCode());
        closed.reason = socket_.closeReason();
    }
    if (!lostReason_.isEmpty()) closed.reason = lostReason_;
    if (closed.reason.isEmpty() && socket_.error() != QAbstractSocket::UnknownSocketError)
        closed.reason = socket_.errorString();
    failPending();
    closed_.emit(closed);
}

void ObsClient::failPending() {
    const QString failure = lostReason_.isEmpty() ? "The OBS connection closed"
                                                  : "The OBS connection was lost: " + lostReason_;
    waiting_.failAll(failure);
}

Subscription ObsClient::onEvent(const QString& eventType,
                                std::function<void(const json::object&)> listener) {
    auto& signal = events_[eventType];
    if (!signal) signal = std::make_shared<Signal<const json::object&>>();
    return signal->connect(std::move(listener));
}

std::shared_ptr<ObsClient::Answer> ObsClient::send(int op, json::object d, const QString& what) {
    std::shared_ptr<Answer> answer;
    if (op == Request || op == RequestBatch) {
        std::string id = std::to_string(nextRequestId_++);
        d["requestId"] = id;
        answer = waiting_.expect(std::move(id), what, options_.bounds.request);
    }
    std::string text = writeJson(json::object{{"op", op}, {"d", std::move(d)}});
    socket_.sendTextMessage(QString::fromUtf8(text.data(), qsizetype(text.size())));
    return answer;
}

Task<ObsResponse> ObsClient::request(QString requestType, json::object data) {
    if (!isIdentified()) throw Error("The OBS connection is not open");
    json::object d{{"requestType", toJsonText(requestType)}};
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
    d["haltOnFailure"] = halt == HaltOnFailure::Yes;
    d["requests"] = std::move(list);
    json::object answer =
        co_await Answer::wait(send(RequestBatch, std::move(d), "a batch of requests"));
    co_return readObsBatchResponses(answer);
}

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
        phase_ = Phase::Identified;
        watch_->handshakeDone();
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
    json::object identify{{"rpcVersion", 1}, {"eventSubscriptions", options_.eventSubscriptions}};
    const json::value* auth = hello.if_contains("authentication");
    if (auth && auth->is_object()) {
        // Without a password OBS refuses the session, which is what the user learns.
        if (options_.password)
            identify["authentication"] =
                toJsonText(obsAuthentication(*options_.password, textIn(auth->get_object(), "salt"),
                                             textIn(auth->get_object(), "challenge")));
    }
    phase_ = Phase::Identifying;
    send(Identify, std::move(identify));
}

void ObsClient::deliverEvent(const json::object& event) {
    auto it = events_.constFind(textIn(event, "eventType"));
    if (it == events_.constEnd()) return;
    static const json::object none;
    const json::value* data = event.if_contains("eventData");
    // The signal is held while it runs: a listener may end the last subscription to it.
    auto signal = *it;
    signal->emit(data && data->is_object() ? data->get_object() : none);
}

void ObsClient::deliverAnswer(const json::object& answer) {
    waiting_.complete(answer.if_contains("requestId"), answer);
}

} // namespace lattiscope

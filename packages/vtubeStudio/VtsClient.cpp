#include "packages/vtubeStudio/VtsClient.h"

#include "core/engine/ExecutionContext.h"
#include "core/values/JsonFields.h"
#include "core/values/JsonText.h"
#include "core/values/JsonWriter.h"
#include "packages/kit/PackageEnvironment.h"

#include <boost/json/parse.hpp>

namespace lattiscope {

namespace json = boost::json;

namespace {

const QLoggingCategory& lcVts() {
    return packageLog("vtube-studio");
}

// VTube Studio's answer to a token request when the user pressed Deny.
constexpr int64_t kTokenRequestDenied = 50;

const json::object kPlugin{{"pluginName", "Lattiscope"}, {"pluginDeveloper", "Lattiscope Inc."}};

// The errors by which VTube Studio says it has nothing by the name a request gave: the
// request's field holding the name, and how the user calls what it names.
struct UnknownName {
    int64_t errorId;
    const char* field;
    const char* what;
};
constexpr UnknownName kUnknownNames[] = {
    {152, "modelID", "VTube Studio has no model"},
    {202, "hotkeyID", "VTube Studio's current model has no hotkey"},
    {651, "expressionFile", "VTube Studio's current model has no expression"},
};

// Why VTube Studio refused a request, from its APIError data: in plain words for a name it
// does not know, otherwise its error id and message.
QString refusalText(const json::object& error, const json::object& request) {
    std::optional<int64_t> errorId = wholeNumberIn(error, "errorID");
    for (const UnknownName& unknown : kUnknownNames)
        if (errorId == unknown.errorId)
            if (QString name = textIn(request, unknown.field); !name.isEmpty())
                return QString("%1 \"%2\"").arg(unknown.what, name);
    return QString("VTube Studio refused the request (error %1): %2")
        .arg(errorId.value_or(-1))
        .arg(textIn(error, "message"));
}

} // namespace

VtsClient::VtsClient(Options options)
    : options_(std::move(options)),
      // Connected once authenticated; asking for a token waits for the user's pop-up.
      socket_("VTube Studio", lcVts(), options_.bounds, options_.schedule,
              protocolWith(PeerHandshake::ProtocolWithUser)),
      waiting_({"VTube Studio", &lcVts(), options_.schedule}) {
    opened_ = socket_.opened().connect([this] { spawnDetached(handshake(alive_, connection_)); });
    received_ = socket_.received().connect([this](const QString& text) { received(text); });
    ended_ = socket_.ended().connect([this](const PeerEnd&) {
        ++connection_;
        waiting_.failAll("The VTube Studio connection closed");
    });
}

VtsClient::~VtsClient() {
    *alive_ = false;
    waiting_.failAll("The VTube Studio connection closed");
}

void VtsClient::open() {
    denied_ = false;
    if (!socket_.address())
        socket_.setAddress(options_.url.toString(QUrl::FullyEncoded));
    else
        socket_.reconnect();
}

Task<void> VtsClient::handshake(std::weak_ptr<bool> alive, uint64_t connection) {
    QString problem;
    try {
        json::object state = co_await send("APIStateRequest", {}, options_.requestTimeout);
        if (alive.expired()) co_return;
        if (!flagIn(state, "active")) throw Error("VTube Studio Plugin API is not enabled.");
        if (!flagIn(state, "currentSessionAuthenticated")) co_await authenticate();
    } catch (const Error& e) {
        problem = e.message();
    }
    if (alive.expired() || connection != connection_) co_return;
    if (problem.isEmpty()) {
        socket_.handshakeDone();
        co_return;
    }
    // The user pressed Deny: asking again would bring the pop-up back every few seconds. It
    // stays failed until they connect again.
    if (denied_)
        socket_.end(PeerEnding::NeedsUser,
                    "The plugin was denied in VTube Studio: allow it by connecting again");
    else
        socket_.end(PeerEnding::Retry, problem); // tried again after the backoff, like any close
}

Task<void> VtsClient::authenticate() {
    std::optional<QString> token = options_.token ? options_.token() : std::nullopt;
    bool fresh = !token;
    for (;;) {
        if (!token) {
            // No limit: VTube Studio answers once the user allowed or denied the plugin.
            json::object answer =
                co_await send("AuthenticationTokenRequest", kPlugin, std::nullopt);
            QString issued = textIn(answer, "authenticationToken");
            if (issued.isEmpty()) throw Error("VTube Studio gave no authentication token");
            token = issued;
            if (options_.storeToken) options_.storeToken(issued);
        }
        json::object request = kPlugin;
        request["authenticationToken"] = toJsonText(*token);
        json::object answer =
            co_await send("AuthenticationRequest", std::move(request), options_.requestTimeout);
        if (flagIn(answer, "authenticated")) co_return;
        if (fresh)
            throw Error("Authentication with VTube Studio failed: " + textIn(answer, "reason"));
        token.reset(); // the stored token was revoked: ask for a new one, once
        fresh = true;
    }
}

Task<json::object> VtsClient::request(QString messageType, json::object data) {
    if (!isConnected()) throw Error("VTube Studio instance not connected!");
    return send(std::move(messageType), std::move(data), options_.requestTimeout);
}

Task<json::object> VtsClient::send(QString messageType, json::object data,
                                   std::optional<std::chrono::milliseconds> limit) {
    std::string id = std::to_string(nextId_++);
    auto answer = waiting_.expect(id, messageType, limit);
    json::object envelope{{"apiName", "VTubeStudioPublicAPI"},
                          {"apiVersion", "1.0"},
                          {"requestID", id},
                          {"messageType", toJsonText(messageType)},
                          {"data", std::move(data)}};
    socket_.send(QString::fromStdString(writeJson(envelope)));
    // Only the answer and this frame are touched after the wait: the client may be gone.
    json::object answered = co_await Answer::wait(std::move(answer));
    json::object& answerData = answered.at("data").as_object();
    if (textIn(answered, "messageType") == "APIError")
        throw Error(refusalText(answerData, envelope.at("data").as_object()));
    co_return std::move(answerData);
}

void VtsClient::received(const QString& message) {
    boost::system::error_code notJson;
    json::value parsed = json::parse(message.toStdString(), notJson);
    const json::object* envelope = parsed.if_object();
    if (notJson || !envelope) {
        qCWarning(lcVts()) << "A message that is not JSON was dropped";
        return;
    }
    const json::value* id = envelope->if_contains("requestID");
    const json::value* data = envelope->if_contains("data");
    json::object fields = data && data->is_object() ? data->get_object() : json::object();
    // Only a token request is denied, and the one waiting for it reads this on resuming.
    bool refused = textIn(*envelope, "messageType") == "APIError";
    if (refused && wholeNumberIn(fields, "errorID") == kTokenRequestDenied) denied_ = true;
    // The request's own frame words a refusal: it knows the name the request gave.
    waiting_.complete(id, json::object{{"messageType", refused ? "APIError" : "Response"},
                                       {"data", std::move(fields)}});
}

} // namespace lattiscope

#include "packages/vtubeStudio/VtsClient.h"

#include "core/ExecutionContext.h"
#include "core/JsonFields.h"
#include "core/JsonText.h"
#include "core/JsonWriter.h"
#include "packages/kit/PackageEnvironment.h"
#include "packages/kit/ReconnectingSocket.h"

#include <QTimer>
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

} // namespace

VtsClient::VtsClient(Options options)
    : options_(std::move(options)),
      reconnector_(
          options_.bounds.backoff, [this] { attempt(); }, &status_, options_.schedule),
      waiting_({"VTube Studio", &lcVts(), options_.schedule}) {
    status_.identify("VTube Studio", options_.url.toString());
    limitIncoming(socket_, options_.bounds);
    connect(&socket_, &QWebSocket::connected, this, [this] {
        if (watch_) watch_->handshakeDone();
        std::weak_ptr<bool> alive = alive_;
        spawnDetached([](VtsClient* client, std::weak_ptr<bool> alive) -> Task<void> {
            QString problem;
            try {
                json::object state =
                    co_await client->send("APIStateRequest", {}, client->options_.requestTimeout);
                if (alive.expired()) co_return;
                if (!flagIn(state, "active"))
                    throw Error("VTube Studio Plugin API is not enabled.");
                if (!flagIn(state, "currentSessionAuthenticated")) co_await client->authenticate();
            } catch (const Error& e) {
                problem = e.message();
            }
            if (alive.expired()) co_return;
            if (problem.isEmpty()) {
                client->reconnector_.connectionMade();
                co_return;
            }
            // The user pressed Deny: asking again would bring the pop-up back every few
            // seconds. It stays failed until they connect again.
            if (client->denied_)
                problem = "The plugin was denied in VTube Studio: allow it by connecting again";
            client->endReason_ = problem;
            client->socket_.close(); // tried again after the backoff, like any close
        }(this, alive));
    });
    connect(&socket_, &QWebSocket::textMessageReceived, this, &VtsClient::received);
    connect(&socket_, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this,
            [this](QAbstractSocket::SocketError error) {
                // A peer that goes away is a close; anything else says why it ended.
                if (error != QAbstractSocket::RemoteHostClosedError && endReason_.isEmpty())
                    endReason_ = socket_.errorString();
                if (socket_.state() == QAbstractSocket::UnconnectedState) endSoon();
            });
    connect(&socket_, &QWebSocket::disconnected, this, &VtsClient::endSoon);
}

VtsClient::~VtsClient() {
    *alive_ = false;
    forGood_ = true;
    reconnector_.stop();
    watch_.reset();
    socket_.disconnect(this);
    waiting_.failAll("The VTube Studio connection closed");
}

void VtsClient::open() {
    if (open_) return;
    forGood_ = false;
    denied_ = false;
    reconnector_.stop(); // the backoff starts afresh
    attempt();
}

void VtsClient::attempt() {
    endReason_.clear();
    open_ = true;
    status_.connecting();
    watch_ = std::make_unique<SocketWatch>(
        socket_, "VTube Studio at " + options_.url.toString(), options_.bounds,
        [this](const QString& why) {
            endReason_ = why;
            socket_.abort();
            endSoon();
        },
        &status_);
    socket_.open(options_.url);
}

void VtsClient::closeForGood() {
    forGood_ = true;
    reconnector_.stop();
    closeWithGoodbye(socket_);
    socket_.close();
    if (socket_.state() == QAbstractSocket::UnconnectedState) ended();
    if (!open_) status_.stopped(); // between attempts too, when no socket was open
}

void VtsClient::endSoon() {
    // The error that caused the end, if any, may be signalled just after it.
    QTimer::singleShot(0, this, [this] { ended(); });
}

void VtsClient::ended() {
    if (!open_) return; // one end per opening
    open_ = false;
    watch_.reset();
    waiting_.failAll("The VTube Studio connection closed");
    const QString why = std::exchange(endReason_, {});
    if (forGood_)
        status_.stopped();
    else if (denied_)
        status_.failed(why);
    else
        reconnector_.connectionLost(why.isEmpty() ? "VTube Studio closed the connection" : why);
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
    socket_.sendTextMessage(QString::fromStdString(writeJson(envelope)));
    // Only the answer is touched after the wait: the client may be gone by then.
    json::object result = co_await Answer::wait(std::move(answer));
    co_return result;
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
    if (textIn(*envelope, "messageType") == "APIError") {
        // Only a token request is denied, and the one waiting for it reads this on resuming.
        if (wholeNumberIn(fields, "errorID") == kTokenRequestDenied) denied_ = true;
        waiting_.refuse(id, QString("VTube Studio refused the request (error %1): %2")
                                .arg(wholeNumberIn(fields, "errorID").value_or(-1))
                                .arg(textIn(fields, "message")));
        return;
    }
    waiting_.complete(id, std::move(fields));
}

} // namespace lattiscope

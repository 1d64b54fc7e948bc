/*
 * Adapts the host's WebSocket-server subscription and send mutation for packages. startServer
 * builds the request, subscribes, and turns each reported event into a ServerMessage. sendMessage
 * starts a send and does not wait for it. Without a host, starting fails at once through onError
 * and sending only logs.
 */
#include "packages/kit/WebSocketServerBridge.h"

#include "bridge/BridgeNames.h"
#include "core/engine/ExecutionContext.h"
#include "core/values/JsonText.h"
#include "packages/kit/KitLog.h"

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

namespace lattiscope {

namespace json = boost::json;

namespace {

// [client id, "Connected" | "Disconnected" | {"Text": text}]; none for anything else.
std::optional<ServerMessage> readServerMessage(const json::value& data) {
    const json::array* pair = data.if_array();
    // Accepts exactly two elements with a numeric client id first: [7, "Connected"] gives
    // Connected for client 7, and [7, {"Text": "hi"}] gives Text "hi" for client 7.
    if (!pair || pair->size() != 2 || !(*pair)[0].is_number()) return std::nullopt;
    boost::system::error_code notWhole;
    // A number that does not convert exactly to int64, such as 7.5, sets notWhole and the message
    // is dropped.
    int64_t client = (*pair)[0].to_number<int64_t>(notWhole);
    if (notWhole) return std::nullopt;
    const json::value& message = (*pair)[1];
    if (message == "Connected") return ServerMessage{ServerMessage::Kind::Connected, client, {}};
    if (message == "Disconnected")
        return ServerMessage{ServerMessage::Kind::Disconnected, client, {}};
    const json::object* text = message.if_object();
    // The object must hold only the key Text, with a string value; an extra key rejects it.
    if (text && text->size() == 1 && text->contains("Text") && text->at("Text").is_string())
        return ServerMessage{ServerMessage::Kind::Text, client, stringValueText(text->at("Text"))};
    return std::nullopt;
}

} // namespace

Subscription WebSocketServerBridge::startServer(int64_t port,
                                                std::function<void(const ServerMessage&)> onMessage,
                                                HostBridge::SubscriptionErrorFn onError) {
    // No extra origins, so the request below stays a bare port.
    return startServer(port, {}, std::move(onMessage), std::move(onError));
}

Subscription WebSocketServerBridge::startServer(int64_t port,
                                                const std::vector<QString>& alsoAllowed,
                                                std::function<void(const ServerMessage&)> onMessage,
                                                HostBridge::SubscriptionErrorFn onError) {
    if (!host_) {
        onError("WebSocket servers need the host, which is not running here");
        return {};
    }
    // The host gets a plain port number when there are no extra origins, else an object {"port":
    // p, "origins": [...]}.
    json::value input = port;
    if (!alsoAllowed.empty()) {
        json::array origins;
        for (const QString& origin : alsoAllowed)
            origins.push_back(toJsonText(origin));
        input = json::object{{"port", port}, {"origins", std::move(origins)}};
    }
    return host_->subscribe(
        bridge::kWebSocketServer, input,
        [port, onMessage = std::move(onMessage)](const json::value& data) {
            // Events of an unknown shape are logged with their port and not passed on.
            if (auto message = readServerMessage(data))
                onMessage(*message);
            else
                qCWarning(lcLocalServers).noquote()
                    << "The WebSocket server on port" << port << "sent a message of no known shape";
        },
        std::move(onError));
}

void WebSocketServerBridge::sendMessage(int64_t port, std::optional<int64_t> client,
                                        const QString& data) {
    if (!host_) {
        qCWarning(lcLocalServers) << "No message can be sent: WebSocket servers need the host";
        return;
    }
    // A null client asks the host to send to every client of the port.
    json::value to = client ? json::value(*client) : json::value(nullptr);
    // The coroutine takes host and input as parameters, not captures. Parameters are copied into
    // its frame, while the lambda object is a temporary that is gone once this statement ends,
    // before the mutation completes.
    spawnDetached([](HostBridge* host, json::object input) -> Task<void> {
        try {
            co_await host->mutation(bridge::kWebSocketSend, std::move(input));
        } catch (const Error& e) {
            qCWarning(lcLocalServers).noquote()
                << "Sending to a WebSocket client failed:" << e.message();
        }
    }(host_, json::object{{"port", port}, {"client", to}, {"data", toJsonText(data)}}));
}

} // namespace lattiscope

#include "packages/websocketClient/websocketClient.h"

#include "core/Error.h"
#include "core/SchemaHelpers.h"
#include "packages/kit/ReconnectingSocket.h"

#include <QStringDecoder>
#include <QWebSocket>
#include <algorithm>

namespace lattiscope {

namespace {

const QLoggingCategory& lcClient() {
    return packageLog("websocket");
}

// A binary message reaches graphs as text when it is UTF-8; anything else cannot be shown
// as a String and is dropped.
std::optional<QString> binaryAsText(const QByteArray& bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError()) return std::nullopt;
    return text;
}

} // namespace

WebSocketClientPackage::WebSocketClientPackage(const PackageEnvironment& environment)
    : Package("Websocket"), addresses_(environment.store, "wsServers", {}, textListCodec()) {
    createSchema(execNode("WS Emit",
                          {{"ip", stringType(), "WS IP"}, {"data", stringType(), "Data"}}, {},
                          [this](const Values& in) -> Values {
                              send(in[0].toStringValue(), in[1].toStringValue());
                              return {};
                          }));
    createEventSchema(eventNode("WS Event", "wsEvent",
                                {{"ip", stringType(), "WS IP"}, {"data", stringType(), "Data"}}));
    for (const QString& url : std::vector(addresses_.value()))
        addWebsocket(url);
}

WebSocketClientPackage::~WebSocketClientPackage() = default;

WebSocketClientPackage::Connection* WebSocketClientPackage::find(const QString& url) {
    auto it = std::find_if(connections_.begin(), connections_.end(),
                           [&](const Connection& c) { return c.url == url; });
    return it == connections_.end() ? nullptr : &*it;
}

void WebSocketClientPackage::addWebsocket(const QString& url, Retry retry) {
    Connection* connection = find(url);
    if (!connection)
        connection = &connections_.emplace_back(Connection{url, State::Connecting, nullptr});
    connection->state = State::Connecting;
    connection->socket = newWebSocket(); // an earlier socket for the address is closed
    QWebSocket* socket = connection->socket.get();
    QObject::connect(socket, &QWebSocket::connected, socket, [this, url] {
        if (Connection* c = find(url)) c->state = State::Connected;
        changed_.emit();
    });
    QObject::connect(socket, &QWebSocket::disconnected, socket,
                     [this, url, socket, retry] { closed(url, socket, retry); });
    QObject::connect(socket, &QWebSocket::textMessageReceived, socket,
                     [this, url](const QString& text) {
                         emitEvent("wsEvent", Record{{"ip", url}, {"data", text}});
                     });
    QObject::connect(socket, &QWebSocket::binaryMessageReceived, socket,
                     [this, url](const QByteArray& bytes) {
                         if (auto text = binaryAsText(bytes))
                             emitEvent("wsEvent", Record{{"ip", url}, {"data", *text}});
                         else
                             qCWarning(lcClient()).noquote() << "A binary message from" << url
                                                             << "is not UTF-8 text and was dropped";
                     });
    socket->open(QUrl(url));
    rememberAddresses();
    changed_.emit();
}

void WebSocketClientPackage::closed(const QString& url, const QWebSocket* socket, Retry retry) {
    Connection* connection = find(url);
    if (!connection || connection->socket.get() != socket) return;
    bool wasOpen = connection->state == State::Connected;
    connection->state = State::Disconnected;
    if (!socket->errorString().isEmpty() && !wasOpen)
        qCInfo(lcClient()).noquote()
            << "Could not connect to" << url << ":" << socket->errorString();
    changed_.emit();
    // Only a connection that was open is tried again, and only once.
    if (wasOpen && retry == Retry::Once) addWebsocket(url, Retry::Never);
}

void WebSocketClientPackage::removeWebsocket(const QString& url) {
    auto it = std::find_if(connections_.begin(), connections_.end(),
                           [&](const Connection& c) { return c.url == url; });
    if (it == connections_.end()) return;
    connections_.erase(it); // its socket closes with it
    rememberAddresses();
    changed_.emit();
}

void WebSocketClientPackage::send(const QString& url, const QString& text) {
    Connection* connection = find(url);
    if (!connection || connection->state != State::Connected)
        throw Error(QString("The WebSocket %1 is not connected").arg(url));
    connection->socket->sendTextMessage(text);
}

void WebSocketClientPackage::rememberAddresses() {
    std::vector<QString> urls;
    for (const auto& c : connections_)
        urls.push_back(c.url);
    addresses_.set(std::move(urls));
}

std::unique_ptr<Package> createWebSocketClientPackage(const PackageEnvironment& environment) {
    return std::make_unique<WebSocketClientPackage>(environment);
}

} // namespace lattiscope

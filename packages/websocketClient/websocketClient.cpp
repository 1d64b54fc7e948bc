/*
 * Keeps a connection open to each WebSocket address the user lists, and links those connections to
 * graphs. The addresses are remembered under "wsServers". Each address gets a Connection holding
 * its PeerSocket and the subscriptions that turn each text received, and each binary message that
 * decodes as UTF-8, into a "wsEvent" event naming the address. The "WS Emit" node sends through
 * send(). Every add, removal and socket state change emits changed(), which the settings panel
 * listens to.
 */
#include "packages/websocketClient/websocketClient.h"

#include "core/schemas/SchemaHelpers.h"
#include "core/values/Error.h"
#include "packages/kit/PeerSocket.h"

#include <QStringDecoder>
#include <algorithm>

namespace lattiscope {

namespace {

const QLoggingCategory& lcClient() {
    return packageLog("websocket");
}

// A binary message reaches graphs as text when it is UTF-8; anything else cannot be shown
// as a String and is dropped.
std::optional<QString> binaryAsText(const QByteArray& bytes) {
    // A fresh decoder is made for each message, so nothing carries over from an earlier one; any
    // invalid or cut-off sequence sets hasError, and the whole message is dropped.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError()) return std::nullopt;
    return text;
}

// A text received from an address.
const PinSpec kAddress{"ip", stringType(), "WS IP", "The WebSocket address, as in the settings"};
const PackageEvent kTextEvent{"wsEvent",
                              {kAddress, {"data", stringType(), "Data", "The text it sent"}}};

} // namespace

WebSocketClientPackage::WebSocketClientPackage(const PackageEnvironment& environment,
                                               ConnectionBounds bounds, ScheduleFn schedule)
    : Package(kName), addresses_(environment.store, "wsServers", {}, textListCodec()),
      bounds_(bounds), schedule_(std::move(schedule)) {
    createSchema(described(
        execNode("WS Emit", {kAddress, {"data", stringType(), "Data", "The text to send"}}, {},
                 [this](const Values& in) -> Values {
                     // in[0] is the address pin and in[1] the text; send throws when the address
                     // is unknown or down, and that is what fails the run.
                     send(in[0].toStringValue(), in[1].toStringValue());
                     return {};
                 }),
        "Sends a text to one of the WebSocket addresses set up in the settings. Fails the run "
        "when that address is not connected."));
    createEventSchema(described(eventNode("WS Event", kTextEvent),
                                "Runs for each text one of the WebSocket addresses set up in the "
                                "settings sends."));
    // Iterates a copy because each addWebsocket call rewrites addresses_ through
    // rememberAddresses. A stored list with a repeat, such as a, b, a, connects a and b once each;
    // the third entry only asks a to reconnect, and the list is saved back as a, b.
    for (const QString& url : std::vector(addresses_.value()))
        addWebsocket(url);
}

WebSocketClientPackage::~WebSocketClientPackage() = default;

WebSocketClientPackage::Connection* WebSocketClientPackage::find(const QString& url) {
    for (const auto& connection : connections_)
        if (connection->url == url) return connection.get();
    return nullptr;
}

void WebSocketClientPackage::addWebsocket(const QString& url) {
    // A known address is never added twice: it is reconnected at once, which is what the status
    // view's connect button and re-adding the same address rely on.
    if (Connection* known = find(url)) {
        known->socket->reconnect();
        return;
    }
    auto connection = std::make_unique<Connection>();
    connection->url = url;
    connection->socket =
        std::make_unique<PeerSocket>("The WebSocket server", lcClient(), bounds_, schedule_);
    // The lambdas capture the address by value, not the Connection, so every event names the
    // address the socket was made for.
    connection->texts = connection->socket->received().connect(
        [this, url](const QString& text) { received(url, text); });
    connection->bytes =
        connection->socket->receivedBytes().connect([this, url](const QByteArray& bytes) {
            if (auto text = binaryAsText(bytes))
                received(url, *text);
            else
                qCWarning(lcClient()).noquote()
                    << "A binary message from" << url << "is not UTF-8 text and was dropped";
        });
    // State changes only re-emit changed(); the panel reads the new state from the socket's
    // status.
    connection->states = connection->socket->status().changed().connect(
        [this](const ConnectionState&) { changed_.emit(); });
    // Taken before the move, since connection is empty afterwards; the address is stored and
    // announced before setAddress starts connecting.
    PeerSocket& socket = *connection->socket;
    connections_.push_back(std::move(connection));
    rememberAddresses();
    changed_.emit();
    socket.setAddress(url);
}

void WebSocketClientPackage::received(const QString& url, const QString& text) {
    emitEvent(kTextEvent.name, kTextEvent.record({url, text}));
}

void WebSocketClientPackage::stopWebsocket(const QString& url) {
    // An unknown address is ignored. A stopped connection keeps its place and stays saved, so
    // connecting it again goes through addWebsocket.
    if (Connection* connection = find(url)) connection->socket->stop();
}

void WebSocketClientPackage::removeWebsocket(const QString& url) {
    auto it = std::find_if(connections_.begin(), connections_.end(),
                           [&](const auto& c) { return c->url == url; });
    if (it == connections_.end()) return;
    connections_.erase(it); // its socket closes with it
    rememberAddresses();
    changed_.emit();
}

void WebSocketClientPackage::send(const QString& url, const QString& text) {
    Connection* connection = find(url);
    // An address never added and one not connected now both fail the same way, with the address in
    // the message.
    if (!connection || !connection->socket->isConnected())
        throw Error(QString("The WebSocket %1 is not connected").arg(url));
    connection->socket->send(text);
}

void WebSocketClientPackage::rememberAddresses() {
    // Rebuilds the whole list from connections_, so the saved order is the order of adding and
    // each address appears once.
    std::vector<QString> urls;
    for (const auto& c : connections_)
        urls.push_back(c->url);
    addresses_.set(std::move(urls));
}

std::unique_ptr<Package> createWebSocketClientPackage(const PackageEnvironment& environment) {
    // Uses the client's default connection bounds and a timer-driven schedule; the other overload
    // lets tests supply both.
    return createWebSocketClientPackage(
        environment, connectionBounds(ConnectedPeer::WebSocketClient), timerSchedule());
}

std::unique_ptr<Package> createWebSocketClientPackage(const PackageEnvironment& environment,
                                                      ConnectionBounds bounds,
                                                      ScheduleFn schedule) {
    auto package =
        std::make_unique<WebSocketClientPackage>(environment, bounds, std::move(schedule));
    package->markActing(Package::everyOne);
    return package;
}

} // namespace lattiscope

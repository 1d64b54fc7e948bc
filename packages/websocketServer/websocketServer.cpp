/*
 * Runs local WebSocket servers through the host's WebSocketServerBridge and links their clients to
 * graphs. Each started port gets a Server entry, and its running subscription is what keeps the
 * bridge's server open. The ports are saved under "wsPorts" and any extra allowed origins for each
 * port under "wsOrigins". Messages from the bridge update the entry's client set and become
 * connect, disconnect and "wsEvent" events, and "WSS Emit" sends back through the bridge. Every
 * change emits changed() for the settings panel.
 */
#include "packages/websocketServer/websocketServer.h"

#include "core/schemas/SchemaHelpers.h"

#include <algorithm>
#include <boost/json/object.hpp>

namespace lattiscope {

namespace {

const QLoggingCategory& lcServer() {
    return packageLog("websocket-server");
}

// {"1890": ["https://overlay.example"], ...}
SettingCodec<std::map<int64_t, std::vector<QString>>> originsByPortCodec() {
    using OriginsByPort = std::map<int64_t, std::vector<QString>>;
    SettingCodec<std::vector<QString>> texts = textListCodec();
    return {[texts](const boost::json::value& json) -> std::variant<OriginsByPort, QString> {
                const boost::json::object* record = json.if_object();
                if (!record) return QString("not a record of ports");
                OriginsByPort origins;
                for (const auto& [key, list] : *record) {
                    QString portText = QString::fromUtf8(key.data(), qsizetype(key.size()));
                    bool isPort = false;
                    int64_t port = portText.toLongLong(&isPort);
                    if (!isPort) return QString("%1 is not a port").arg(portText);
                    auto read = texts.read(list);
                    if (auto* problem = std::get_if<QString>(&read)) return *problem;
                    origins[port] = std::get<std::vector<QString>>(std::move(read));
                }
                return origins;
            },
            [texts](const OriginsByPort& origins) -> boost::json::value {
                boost::json::object record;
                for (const auto& [port, list] : origins)
                    record[std::to_string(port)] = texts.write(list);
                return record;
            }};
}

// A client came or went, and a text a client sent, on the server of a port.
const std::vector<PinSpec> kWho{
    {"port", intType(), "Port", "The port of the server"},
    {"client", intType(), "Client", "A number the server gave the client"}};
const PackageEvent kConnected{"WSSConnect", kWho};
const PackageEvent kDisconnected{"WSSDisconnect", kWho};
const PackageEvent kText{
    "wsEvent", {kWho[0], kWho[1], {"data", stringType(), "Data", "The text the client sent"}}};

void declareSchemas(WebSocketServerPackage& p, WebSocketServerBridge& bridge) {
    p.createEventSchema(
        described(eventNode("WSS Client Connected", kConnected),
                  "Runs when a program or page connects to one of the WebSocket servers this "
                  "program runs."));
    p.createEventSchema(described(eventNode("WSS Client Disconnected", kDisconnected),
                                  "Runs when a client of one of the WebSocket servers leaves."));
    p.createEventSchema(described(eventNode("WSS Event", kText),
                                  "Runs for each text a client sends to one of the WebSocket "
                                  "servers."));
    p.createSchema(described(
        execNode("WSS Emit",
                 {{"port", intType(), "Port", "The port of the server"},
                  {"client", optionOf(intType()), "Client",
                   "The client to send to; none sends to every client"},
                  {"data", stringType(), "Data", "The text to send"}},
                 {},
                 [&bridge](const Values& in) -> Values {
                     // An empty option means no client and reaches the bridge as std::nullopt;
                     // in[0] is the port and in[2] the text.
                     Option<Value> client = in[1].toOption();
                     bridge.sendMessage(in[0].toInt(),
                                        client.isSome() ? std::optional(client.unwrap().toInt())
                                                        : std::nullopt,
                                        in[2].toStringValue());
                     return {};
                 }),
        "Sends a text from the WebSocket server on a port to one client, or to all of them."));
}

} // namespace

// Members are built in their declared order, bridge_ first. Because servers_ is declared after
// bridge_, on destruction the servers' subscriptions end while the bridge still exists.
WebSocketServerPackage::WebSocketServerPackage(const PackageEnvironment& environment)
    : Package(kName), bridge_(environment.host),
      ports_(environment.store, "wsPorts", {}, wholeNumberListCodec()),
      origins_(environment.store, "wsOrigins", {}, originsByPortCodec()) {
    declareSchemas(*this, bridge_);
    // Iterates a copy because startServer rewrites ports_ through rememberPorts.
    for (int64_t port : std::vector(ports_.value()))
        startServer(port);
}

// The pointer points into servers_, and any later emplace_back or erase invalidates it, so
// callbacks look the server up again by port instead of keeping the pointer.
WebSocketServerPackage::Server* WebSocketServerPackage::find(int64_t port) {
    auto it = std::find_if(servers_.begin(), servers_.end(),
                           [port](const Server& s) { return s.port == port; });
    return it == servers_.end() ? nullptr : &*it;
}

void WebSocketServerPackage::startServer(int64_t port) {
    Server* server = find(port);
    // A new port is appended; a port already listed is restarted in place and keeps its position.
    if (!server) server = &servers_.emplace_back(Server{port, {}, {}, {}, {}});
    server->running = {}; // a server already on the port stops first, freeing it
    server->connections.clear();
    server->error.clear();
    // A port with no saved origins starts with an empty list. stopServer leaves a port's origins
    // saved, so they come back when that port is started again.
    auto allowed = origins_.value().find(port);
    server->alsoAllowed =
        allowed == origins_.value().end() ? std::vector<QString>() : allowed->second;
    server->running = bridge_.startServer(
        port, server->alsoAllowed,
        [this, port](const ServerMessage& message) { received(port, message); },
        [this, port](const QString& error) {
            qCWarning(lcServer()).noquote()
                << "The WebSocket server on port" << port << "is not running:" << error;
            // The server may have been stopped before the error arrives; then only the log line
            // remains.
            if (Server* failed = find(port)) failed->error = error;
            changed_.emit();
        });
    rememberPorts();
    changed_.emit();
}

void WebSocketServerPackage::stopServer(int64_t port) {
    auto it = std::find_if(servers_.begin(), servers_.end(),
                           [port](const Server& s) { return s.port == port; });
    if (it == servers_.end()) return;
    servers_.erase(it); // its subscription ends: the host closes the server
    rememberPorts();
    changed_.emit();
}

void WebSocketServerPackage::allowOrigins(int64_t port, std::vector<QString> origins) {
    auto current = origins_.value().find(port);
    // Counts as unchanged when there is no entry and the new list is empty, or when the lists
    // match element by element: ["a","b"] against ["b","a"] still restarts.
    bool same = current == origins_.value().end() ? origins.empty() : current->second == origins;
    if (same) return; // a restart would drop the clients for nothing
    origins_.update([&](auto& byPort) {
        // An empty list drops the port's entry instead of saving an empty one.
        if (origins.empty())
            byPort.erase(port);
        else
            byPort[port] = std::move(origins);
    });
    // Origins for a port with no server are only saved, and take effect when that port starts.
    if (find(port)) startServer(port);
}

void WebSocketServerPackage::received(int64_t port, const ServerMessage& message) {
    Server* server = find(port);
    // Messages for a port that was stopped in the meantime are dropped.
    if (!server) return;
    switch (message.kind) {
    case ServerMessage::Kind::Connected:
        server->connections.insert(message.client);
        changed_.emit();
        emitEvent(kConnected.name, kConnected.record({port, message.client}));
        break;
    case ServerMessage::Kind::Disconnected:
        server->connections.erase(message.client);
        changed_.emit();
        emitEvent(kDisconnected.name, kDisconnected.record({port, message.client}));
        break;
    // A text does not change the client count, so no changed() is emitted.
    case ServerMessage::Kind::Text:
        emitEvent(kText.name, kText.record({port, message.client, message.text}));
        break;
    }
}

void WebSocketServerPackage::rememberPorts() {
    // Saves the ports in servers_ order; a restart rewrites the same list.
    std::vector<int64_t> ports;
    for (const auto& s : servers_)
        ports.push_back(s.port);
    ports_.set(std::move(ports));
}

std::unique_ptr<Package> createWebSocketServerPackage(const PackageEnvironment& environment) {
    auto package = std::make_unique<WebSocketServerPackage>(environment);
    package->markActing(Package::everyOne);
    return package;
}

} // namespace lattiscope

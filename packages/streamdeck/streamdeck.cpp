/*
 * Runs one local WebSocket server for a Stream Deck plug-in and turns its keyDown and keyUp
 * messages into graph events. startServer saves the port, shows Starting, and moves to Running
 * unless the failure callback has already set Stopped; every state change emits changed. Only the
 * first client to connect counts as the plug-in: texts from others are ignored, and malformed ones
 * are logged and dropped. The saved port makes the constructor start the server again.
 */
#include "packages/streamdeck/streamdeck.h"

#include "core/schemas/SchemaHelpers.h"
#include "core/values/Error.h"
#include "core/values/JsonText.h"

#include <boost/json/parse.hpp>

namespace lattiscope {

namespace json = boost::json;

namespace {

const QLoggingCategory& lcStreamDeck() {
    return packageLog("streamdeck");
}

// The plug-in's key events, each with the node that runs for it.
struct KeyEvent {
    const char* node;
    const char* event;
    const char* description;
};
// Each entry becomes one event schema in the constructor, and the event names are also the only
// ones readKeyMessage accepts.
constexpr KeyEvent kKeyEvents[] = {
    {"Stream Deck Key Down", "keyDown",
     "Runs when a Stream Deck key set up with this program's plug-in is pressed."},
    {"Stream Deck Key Up", "keyUp",
     "Runs when a Stream Deck key set up with this program's plug-in is let go."}};

// A missing key and a value of the wrong kind give the same error, e.g. "the message has no
// payload".
const json::value& member(const json::object& record, const char* key, json::kind kind,
                          const char* what) {
    const json::value* found = record.if_contains(key);
    if (!found || found->kind() != kind) throw Error(QString("the message has no %1").arg(what));
    return *found;
}

// A key message of the plug-in: {"event": "keyDown" | "keyUp", "payload": {coordinates:
// {column, row}, isInMultiAction, settings: {id, remoteServer}}}. Gives the event's name and
// the payload as event data; throws saying what is wrong with anything else.
std::pair<QString, Record> readKeyMessage(const QString& text) {
    boost::system::error_code notJson;
    // Parse failures land in notJson instead of throwing, so they become the Error below.
    json::value parsed = json::parse(text.toStdString(), notJson);
    if (notJson || !parsed.is_object()) throw Error("the message is not a JSON object");
    const json::object& message = parsed.get_object();
    QString event = stringValueText(member(message, "event", json::kind::string, "event name"));
    if (std::none_of(std::begin(kKeyEvents), std::end(kKeyEvents),
                     [&](const KeyEvent& key) { return event == key.event; }))
        throw Error(QString("\"%1\" is not a key event").arg(event));
    const json::object& payload =
        member(message, "payload", json::kind::object, "payload").get_object();
    const json::object& coordinates =
        member(payload, "coordinates", json::kind::object, "coordinates").get_object();
    const json::value* column = coordinates.if_contains("column");
    const json::value* row = coordinates.if_contains("row");
    // Integer or floating, both become doubles in the record.
    if (!column || !column->is_number() || !row || !row->is_number())
        throw Error("the message's coordinates are not numbers");
    bool multi =
        member(payload, "isInMultiAction", json::kind::bool_, "isInMultiAction").get_bool();
    const json::object& settings =
        member(payload, "settings", json::kind::object, "settings").get_object();
    QString id = stringValueText(member(settings, "id", json::kind::string, "key id"));
    QString remote =
        stringValueText(member(settings, "remoteServer", json::kind::string, "remote server"));
    // The record is rebuilt from the checked fields only, so extra members of the payload never
    // reach the graph.
    return {event, Record{{"coordinates", Record{{"column", column->to_number<double>()},
                                                 {"row", row->to_number<double>()}}},
                          {"isInMultiAction", multi},
                          {"settings", Record{{"id", id}, {"remoteServer", remote}}}}};
}

// The key node's "Key ID" is the payload's settings.id.
Record keyOf(const Value& payload) {
    // Any missing or non-record step gives an empty record instead of throwing.
    const Record* record = payload.ifRecord();
    const Value* settings = record ? record->find("settings") : nullptr;
    const Record* fields = settings ? settings->ifRecord() : nullptr;
    const Value* id = fields ? fields->find("id") : nullptr;
    return id ? Record{{"id", *id}} : Record{};
}

} // namespace

StreamDeckPackage::StreamDeckPackage(const PackageEnvironment& environment)
    : Package(kName), bridge_(environment.host),
      port_(environment.store, "SDWS_PORT", std::nullopt, optionalWholeNumberCodec()) {
    for (const KeyEvent& key : kKeyEvents)
        createEventSchema(described(
            eventNode(key.node, key.event,
                      {{"id", stringType(), "Key ID", "The ID given to the key in the plug-in"}},
                      keyOf),
            key.description));
    // A port saved by an earlier run starts the server; none leaves it stopped.
    if (auto port = port_.value()) startServer(*port);
}

void StreamDeckPackage::setState(State state) {
    state_ = std::move(state);
    changed_.emit();
}

void StreamDeckPackage::startServer(int64_t port) {
    // Releases the previous server subscription and forgets the plug-in before starting again.
    server_ = {};
    plugin_.reset();
    setState({Phase::Starting, port, {}});
    // Saved before the start, so the port is kept even when the start fails; only stop() clears
    // it.
    port_.set(port);
    server_ = bridge_.startServer(
        port, [this](const ServerMessage& message) { received(message); },
        [this, port](const QString& error) {
            qCWarning(lcStreamDeck()).noquote()
                << "The Stream Deck server on port" << port << "is not running:" << error;
            server_ = {};
            plugin_.reset();
            setState({Phase::Stopped, port, error});
        });
    // Still Starting means no failure came during the call; a failure reported inside it has
    // already set Stopped, which must not be overwritten.
    if (state_.phase == Phase::Starting) setState({Phase::Running, port, {}});
}

void StreamDeckPackage::stop() {
    server_ = {};
    plugin_.reset();
    // With the setting cleared, the next launch does not start the server; the old port stays in
    // the state for display.
    port_.clear();
    setState({Phase::Stopped, state_.port, {}});
}

void StreamDeckPackage::received(const ServerMessage& message) {
    switch (message.kind) {
    case ServerMessage::Kind::Connected:
        // A later client is taken only when it connects while none is attached; one already
        // waiting is not promoted when the plug-in leaves.
        if (!plugin_) {
            plugin_ = message.client;
            changed_.emit();
        }
        return;
    case ServerMessage::Kind::Disconnected:
        if (plugin_ == message.client) {
            plugin_.reset();
            changed_.emit();
        }
        return;
    case ServerMessage::Kind::Text:
        // Texts from any client other than the plug-in are ignored without a log.
        if (plugin_ != message.client) return;
        try {
            auto [event, payload] = readKeyMessage(message.text);
            emitEvent(event, std::move(payload));
        } catch (const Error& e) {
            qCWarning(lcStreamDeck()).noquote()
                << "A message from the Stream Deck plug-in was dropped:" << e.message();
        }
        return;
    }
}

std::unique_ptr<Package> createStreamDeckPackage(const PackageEnvironment& environment) {
    return std::make_unique<StreamDeckPackage>(environment);
}

} // namespace lattiscope

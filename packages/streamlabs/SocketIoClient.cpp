/*
 * Parses Engine.IO and Socket.IO frames and drives a Socket.IO session over a PeerSocket. Each
 * frame is read as an Engine.IO packet: open stores the ping timing and arms the ping loop, a pong
 * re-arms it, and a message is read as a Socket.IO packet. Its connect marks the handshake done,
 * its error ends the connection as needing the user, and its events are emitted by name. When the
 * socket ends, the ping and pong-deadline subscriptions are dropped.
 */
#include "packages/streamlabs/SocketIoClient.h"

#include "core/values/JsonFields.h"
#include "core/values/JsonText.h"
#include "packages/kit/PackageEnvironment.h"

#include <boost/json/parse.hpp>

namespace lattiscope {

namespace json = boost::json;

namespace socketio {

std::optional<EnginePacket> readEnginePacket(const QString& text) {
    // The type is one digit from 0 to 6: "4hello" gives type '4' and payload "hello".
    if (text.isEmpty() || text[0] < '0' || text[0] > '6') return std::nullopt;
    return EnginePacket{char(text[0].unicode()), text.mid(1)};
}

std::optional<Handshake> readHandshake(const QString& payload) {
    boost::system::error_code notJson;
    json::value parsed = json::parse(payload.toStdString(), notJson);
    const json::object* open = parsed.if_object();
    if (notJson || !open) return std::nullopt;
    // A tiny interval would make the client ping without pause; a huge one would overflow.
    auto millis = [&](const char* key) {
        return durationIn(*open, key, 1, std::chrono::seconds(1), std::chrono::minutes(10));
    };
    auto interval = millis("pingInterval");
    auto timeout = millis("pingTimeout");
    // Either value missing or out of bounds rejects the whole handshake.
    if (!interval || !timeout) return std::nullopt;
    return Handshake{*interval, *timeout};
}

std::optional<SocketPacket> readSocketPacket(const QString& payload) {
    if (payload.isEmpty() || payload[0] < '0' || payload[0] > '6') return std::nullopt;
    SocketPacket packet{char(payload[0].unicode()), {}, {}, {}};
    QString rest = payload.mid(1);
    // E.g. "0/admin," joins another namespace, which this client does not read.
    if (rest.startsWith('/')) return std::nullopt; // another namespace: not ours
    if (packet.type == '4') {
        // Engine.IO 3 servers give the message as a text, later ones as {"message": …}.
        boost::system::error_code notJson;
        json::value parsed = json::parse(rest.toStdString(), notJson);
        const json::object* fields = notJson ? nullptr : parsed.if_object();
        // A bare JSON string is taken as the message itself, so "\"bad token\"" gives the error
        // "bad token"; an object without "message" gives none.
        const json::value* message = fields ? fields->if_contains("message") : &parsed;
        if (!notJson && message && message->is_string()) packet.error = stringValueText(*message);
        return packet;
    }
    // Connect and disconnect return with their other fields empty.
    if (packet.type != '2') return packet;
    // An acknowledgement id may come before the array; events we read never ask for one.
    qsizetype start = rest.indexOf('[');
    if (start < 0) return std::nullopt;
    boost::system::error_code notJson;
    json::value parsed = json::parse(rest.mid(start).toStdString(), notJson);
    json::array* items = parsed.if_array();
    if (notJson || !items || items->empty() || !(*items)[0].is_string()) return std::nullopt;
    packet.eventName = stringValueText((*items)[0]);
    // The arguments are the items after the name: ["event",{…}] gives one argument.
    packet.arguments = json::array(items->begin() + 1, items->end());
    return packet;
}

} // namespace socketio

namespace {

const QLoggingCategory& lcSocketIo() {
    return packageLog("streamlabs");
}

} // namespace

SocketIoClient::SocketIoClient(Options options)
    : options_(std::move(options)),
      // Connected once the session is joined.
      socket_("Streamlabs", lcSocketIo(), withBackoff(options_.bounds, options_.backoff),
              options_.schedule, protocolWith(PeerHandshake::Protocol)) {
    received_ = socket_.received().connect([this](const QString& text) { receive(text); });
    ended_ = socket_.ended().connect([this](const PeerEnd&) {
        // Drops the subscriptions of any pending ping and pong deadline.
        nextPing_ = {};
        pongDue_ = {};
    });
}

SocketIoClient::~SocketIoClient() = default;

void SocketIoClient::open() {
    // FullyEncoded keeps the query percent-encoded in the address text.
    socket_.setAddress(options_.url.toString(QUrl::FullyEncoded));
}

void SocketIoClient::pingLater() {
    // Each call arms one ping; the open and pong cases call it again, so pings go on only while
    // pongs come back.
    nextPing_ = options_.schedule(handshake_.pingInterval, [this] {
        socket_.send("2");
        // The deadline starts once the ping is sent; a pong clears it before it fires.
        pongDue_ = options_.schedule(handshake_.pingTimeout, [this] {
            socket_.end(PeerEnding::Retry, "no answer to a ping in time");
        });
    });
}

void SocketIoClient::receive(const QString& text) {
    auto packet = socketio::readEnginePacket(text);
    if (!packet) {
        qCWarning(lcSocketIo()) << "A frame that is no Engine.IO packet was dropped";
        return;
    }
    switch (packet->type) {
    case '0':
        // An open packet that can't be read still starts pinging, with the last timing or the 25 s
        // interval and 5 s time-out from the start.
        if (auto handshake = socketio::readHandshake(packet->payload)) handshake_ = *handshake;
        pingLater();
        return;
    case '1':
        socket_.end(PeerEnding::Retry, "the server ended the session");
        return;
    case '2': // a server that pings (Engine.IO 4) gets its pong
        // Echoes the payload, so a ping "2probe" gets "3probe".
        socket_.send("3" + packet->payload);
        return;
    case '3':
        pongDue_ = {};
        pingLater();
        return;
    case '4':
        // Only message packets carry Socket.IO; upgrade, noop and unknown types are ignored.
        break;
    default:
        return;
    }
    auto message = socketio::readSocketPacket(packet->payload);
    if (!message) {
        qCWarning(lcSocketIo()) << "A Socket.IO packet of no known shape was dropped";
        return;
    }
    switch (message->type) {
    case '0':
        // Joining the default namespace is what the socket counts as the finished handshake.
        socket_.handshakeDone();
        return;
    case '1':
        socket_.end(PeerEnding::Retry, "the server ended the session");
        return;
    case '4':
        // A refused token needs the user: trying again would only be refused again.
        socket_.end(PeerEnding::NeedsUser, message->error.isEmpty()
                                               ? QString("Streamlabs refused the connection")
                                               : "Streamlabs refused the token: " + message->error);
        return;
    case '2':
        // Each event is emitted whatever its name; listeners pick the names they want.
        events_.emit(message->eventName, message->arguments);
        return;
    default:
        return;
    }
}

} // namespace lattiscope

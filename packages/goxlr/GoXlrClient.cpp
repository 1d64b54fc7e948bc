#include "packages/goxlr/GoXlrClient.h"

#include "core/Error.h"
#include "core/JsonText.h"
#include "packages/kit/PackageEnvironment.h"

#include <QWebSocket>
#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/serialize.hpp>

namespace lattiscope {

namespace json = boost::json;

namespace {

const QLoggingCategory& lcGoXlr() {
    return packageLog("goxlr");
}

// Deleted later: a socket may go from inside its own signal.
std::shared_ptr<QWebSocket> newSocket() {
    return std::shared_ptr<QWebSocket>(new QWebSocket, [](QWebSocket* socket) {
        socket->disconnect();
        socket->abort();
        socket->deleteLater();
    });
}

} // namespace

GoXlrClient::GoXlrClient(BackoffPolicy backoff, ScheduleFn schedule)
    : reconnect_(
          backoff, [this] { open(); }, &status_, std::move(schedule)) {}

GoXlrClient::~GoXlrClient() = default;

void GoXlrClient::setAddress(const std::optional<QString>& url) {
    reconnect_.stop();
    socket_.reset();
    address_ = url;
    mixerId_.reset(); // another daemon may serve another mixer
    status_.disconnected();
    if (address_) open();
}

void GoXlrClient::open() {
    if (!address_) return;
    // A text that is no WebSocket address never connects: said once, not tried again.
    QUrl url(*address_, QUrl::StrictMode);
    if (!url.isValid() || (url.scheme() != "ws" && url.scheme() != "wss") || url.host().isEmpty()) {
        status_.disconnected("Not a WebSocket address (ws://host:port/path)");
        return;
    }
    socket_ = newSocket();
    QWebSocket* socket = socket_.get();
    QObject::connect(socket, &QWebSocket::connected, socket, [this] { opened(); });
    QObject::connect(socket, &QWebSocket::disconnected, socket, [this, socket] { closed(socket); });
    QObject::connect(socket, &QWebSocket::textMessageReceived, socket,
                     [this](const QString& text) { receive(text); });
    status_.connecting();
    socket->open(url);
}

void GoXlrClient::opened() {
    reconnect_.connectionMade();
    send("GetStatus");
}

void GoXlrClient::closed(const QWebSocket* socket) {
    if (socket != socket_.get()) return;
    QString why = socket->errorString();
    if (why.isEmpty() || socket->error() == QAbstractSocket::UnknownSocketError)
        why = "The daemon closed the connection";
    qCInfo(lcGoXlr()).noquote() << "GoXLR at" << *address_ << "is disconnected:" << why;
    socket_.reset();
    reconnect_.connectionLost(why);
}

void GoXlrClient::receive(const QString& text) {
    status_.messageReceived();
    QByteArray utf8 = text.toUtf8();
    auto read = readDaemonMessage(std::string_view(utf8.constData(), size_t(utf8.size())));
    if (auto* problem = std::get_if<QString>(&read)) {
        qCWarning(lcGoXlr()).noquote()
            << "A message from the GoXLR daemon was dropped:" << *problem;
        return;
    }
    auto& message = std::get<DaemonMessage>(read);
    switch (message.kind) {
    case DaemonMessage::Kind::Ok:
    case DaemonMessage::Kind::Error: // answers are not matched to commands
        return;
    case DaemonMessage::Kind::Status:
        mixerId_ = message.mixerId;
        return;
    case DaemonMessage::Kind::Patch:
        for (const GoXlrEvent& event : patchEvents(message.operations))
            events_.emit(event);
        return;
    }
}

void GoXlrClient::sendCommand(const QString& name, json::value arguments) {
    if (!isConnected()) throw Error("GoXLR is not connected");
    json::value serial = nullptr;
    if (mixerId_) serial = toJsonText(*mixerId_);
    json::object command;
    command[toJsonText(name)] = std::move(arguments);
    send(json::object{{"Command", json::array{std::move(serial), std::move(command)}}});
}

void GoXlrClient::send(const json::value& data) {
    std::string text = json::serialize(json::object{{"id", 0}, {"data", data}});
    socket_->sendTextMessage(QString::fromUtf8(text.data(), qsizetype(text.size())));
}

} // namespace lattiscope

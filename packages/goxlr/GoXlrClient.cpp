#include "packages/goxlr/GoXlrClient.h"

#include "core/Error.h"
#include "core/JsonText.h"
#include "packages/kit/PackageEnvironment.h"

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/serialize.hpp>

namespace lattiscope {

namespace json = boost::json;

namespace {

const QLoggingCategory& lcGoXlr() {
    return packageLog("goxlr");
}

} // namespace

GoXlrClient::GoXlrClient(ConnectionBounds bounds, ScheduleFn schedule)
    : socket_("GoXLR", lcGoXlr(), bounds, std::move(schedule)) {
    opened_ = socket_.opened().connect([this] { send("GetStatus"); });
    received_ = socket_.received().connect([this](const QString& text) { receive(text); });
}

GoXlrClient::~GoXlrClient() = default;

void GoXlrClient::setAddress(const std::optional<QString>& url) {
    mixerId_.reset(); // another daemon may serve another mixer
    socket_.setAddress(url);
}

void GoXlrClient::receive(const QString& text) {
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
    socket_.send(QString::fromUtf8(text.data(), qsizetype(text.size())));
}

} // namespace lattiscope

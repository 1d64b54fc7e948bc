/*
 * Speaks the GoXLR daemon's protocol over a PeerSocket. Each time the socket opens, a status
 * request is sent with id 0. Every incoming text is read by readDaemonMessage: status and patch
 * messages update the known mixer serial, patches are also turned into events, and Ok or Error
 * answers settle the command waiting under their id. command() checks that the socket is connected
 * and a mixer is known, registers a waiter with WaitingAnswers, and then sends the command. The
 * waiter is settled by the daemon's answer, by the time limit, or by the socket ending.
 */
#include "packages/goxlr/GoXlrClient.h"

#include "core/values/Error.h"
#include "core/values/JsonText.h"
#include "core/values/JsonWriter.h"
#include "packages/kit/PackageEnvironment.h"

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

namespace lattiscope {

namespace json = boost::json;

namespace {

const QLoggingCategory& lcGoXlr() {
    return packageLog("goxlr");
}

} // namespace

GoXlrClient::GoXlrClient(ConnectionBounds bounds, ScheduleFn schedule)
    : socket_("GoXLR", lcGoXlr(), bounds, schedule),
      waiting_({"The GoXLR daemon", &lcGoXlr(), std::move(schedule)}) {
    // Every opening, including each reconnect, asks again for the status, which sets mixerId_
    // afresh.
    opened_ = socket_.opened().connect([this] { send(0, "GetStatus"); });
    received_ = socket_.received().connect([this](const QString& text) { receive(text); });
    ended_ = socket_.ended().connect([this](const PeerEnd&) {
        // When the socket ends, every command still waiting fails at once rather than running into
        // its time limit.
        waiting_.failAll("The GoXLR connection closed before the daemon answered");
    });
}

GoXlrClient::~GoXlrClient() = default;

void GoXlrClient::setAddress(const std::optional<QString>& url) {
    mixerId_.reset(); // another daemon may serve another mixer
    socket_.setAddress(url);
}

void GoXlrClient::receive(const QString& text) {
    QByteArray utf8 = text.toUtf8();
    auto read = readDaemonMessage(std::string_view(utf8.constData(), size_t(utf8.size())));
    // A message that does not fit the daemon's shapes is logged and dropped, and it settles no
    // waiter.
    if (auto* problem = std::get_if<QString>(&read)) {
        qCWarning(lcGoXlr()).noquote()
            << "A message from the GoXLR daemon was dropped:" << *problem;
        return;
    }
    auto& message = std::get<DaemonMessage>(read);
    switch (message.kind) {
    case DaemonMessage::Kind::Ok:
    case DaemonMessage::Kind::Error:
        answered(message);
        return;
    case DaemonMessage::Kind::Status:
        // A status that names no mixer leaves mixerId_ empty, and commands then fail.
        mixerId_ = message.mixerId;
        return;
    case DaemonMessage::Kind::Patch:
        // The mixer serial is updated before the events are emitted, so any handler that sends a
        // command sees the mixer as the patch left it.
        mixerId_ = mixerAfterPatch(mixerId_, message.operations);
        for (const GoXlrEvent& event : patchEvents(message.operations))
            events_.emit(event);
        return;
    }
}

void GoXlrClient::answered(const DaemonMessage& message) {
    std::string id = std::to_string(message.id);
    if (message.kind == DaemonMessage::Kind::Ok) {
        waiting_.complete(id, true);
        return;
    }
    // An error that no waiting command claims is still logged, for example an answer to the id 0
    // status request or one arriving after its waiter timed out.
    if (!waiting_.refuse(id, "The GoXLR daemon refused the command: " + message.error))
        qCWarning(lcGoXlr()).noquote() << "The GoXLR daemon refused:" << message.error;
}

Task<void> GoXlrClient::command(const QString& name, json::value arguments) {
    if (!isConnected()) throw Error("GoXLR is not connected");
    if (!mixerId_) throw Error("No GoXLR mixer is plugged in");
    json::object command;
    command[toJsonText(name)] = std::move(arguments);
    // Ids start at 1 and only grow, so a command's id never collides with the status request's id
    // 0.
    uint64_t id = nextId_++;
    // The waiter is registered before the message is sent, so an answer that comes back at once
    // still finds it.
    auto answer = waiting_.expect(std::to_string(id), name, kAnswerTimeLimit);
    send(id, json::object{{"Command", json::array{toJsonText(*mixerId_), std::move(command)}}});
    // Only the answer is touched after the wait: the client may be gone by then.
    co_await Answer::wait(std::move(answer));
}

void GoXlrClient::send(uint64_t id, const json::value& data) {
    // Example: id 3 with {"Command":["S1",{"SetFXEnabled":true}]} goes out as
    // {"id":3,"data":{"Command":["S1",{"SetFXEnabled":true}]}}.
    std::string text = writeJson(json::object{{"id", id}, {"data", data}});
    socket_.send(QString::fromUtf8(text.data(), qsizetype(text.size())));
}

} // namespace lattiscope

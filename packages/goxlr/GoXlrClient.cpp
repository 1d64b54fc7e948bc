#include "packages/goxlr/GoXlrClient.h"

#include "core/Error.h"
#include "core/JsonText.h"
#include "core/JsonWriter.h"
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
    : schedule_(schedule), socket_("GoXLR", lcGoXlr(), bounds, std::move(schedule)) {
    opened_ = socket_.opened().connect([this] { send(0, "GetStatus"); });
    received_ = socket_.received().connect([this](const QString& text) { receive(text); });
    statusChanged_ = socket_.status().changed().connect([this](const ConnectionState& state) {
        if (state.phase != ConnectionState::Phase::Connected)
            failPending("The GoXLR connection closed before the daemon answered");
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
        mixerId_ = message.mixerId;
        return;
    case DaemonMessage::Kind::Patch:
        mixerId_ = mixerAfterPatch(mixerId_, message.operations);
        for (const GoXlrEvent& event : patchEvents(message.operations))
            events_.emit(event);
        return;
    }
}

void GoXlrClient::answered(const DaemonMessage& message) {
    auto entry = pending_.find(message.id);
    if (entry == pending_.end()) {
        if (message.kind == DaemonMessage::Kind::Error)
            qCWarning(lcGoXlr()).noquote() << "The GoXLR daemon refused:" << message.error;
        return;
    }
    auto answer = entry->second.answer;
    pending_.erase(entry);
    if (message.kind == DaemonMessage::Kind::Error)
        answer->fail("The GoXLR daemon refused the command: " + message.error);
    else
        answer->complete(true);
}

void GoXlrClient::failPending(const QString& why) {
    auto pending = std::move(pending_);
    pending_.clear();
    for (auto& [id, entry] : pending)
        entry.answer->fail(why);
}

Task<void> GoXlrClient::command(const QString& name, json::value arguments) {
    if (!isConnected()) throw Error("GoXLR is not connected");
    if (!mixerId_) throw Error("No GoXLR mixer is plugged in");
    json::object command;
    command[toJsonText(name)] = std::move(arguments);
    uint64_t id = nextId_++;
    auto answer = std::make_shared<Answer>();
    QString late = QString("The GoXLR daemon did not answer %1 within %2 s")
                       .arg(name)
                       .arg(kAnswerTimeLimit.count() / 1000);
    pending_[id] = {answer, schedule_(kAnswerTimeLimit, [this, id, late] {
                        auto entry = pending_.find(id);
                        if (entry == pending_.end()) return;
                        auto unanswered = entry->second.answer;
                        pending_.erase(entry);
                        unanswered->fail(late);
                    })};
    send(id, json::object{{"Command", json::array{toJsonText(*mixerId_), std::move(command)}}});
    // Only the answer is touched after the wait: the client may be gone by then.
    co_await Answer::wait(std::move(answer));
}

void GoXlrClient::send(uint64_t id, const json::value& data) {
    std::string text = writeJson(json::object{{"id", id}, {"data", data}});
    socket_.send(QString::fromUtf8(text.data(), qsizetype(text.size())));
}

} // namespace lattiscope

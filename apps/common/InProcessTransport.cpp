#include "apps/common/InProcessTransport.h"

#include <QMetaObject>

namespace lattiscope {

void InProcessTransport::Receiver::deliver(std::function<void()> work) {
    std::lock_guard lock(mutex);
    if (object) QMetaObject::invokeMethod(object, std::move(work), Qt::QueuedConnection);
}

InProcessTransport::InProcessTransport(host::HostServer& server) : server_(server) {
    receiver_->object = object_.get();
    std::weak_ptr<Receiver> weak = receiver_;
    // `taken` runs once the client has handled the message, so the host can hold back a
    // source that is faster than the interface.
    auto responses = [this, weak](Json message, host::Taken taken) {
        if (auto receiver = weak.lock())
            receiver->deliver([this, message, taken] {
                client_.deliverResponse(message);
                if (taken) taken();
            });
    };
    auto events = [this, weak](Json message, host::Taken taken) {
        if (auto receiver = weak.lock())
            receiver->deliver([this, message, taken] {
                client_.deliverEvent(message);
                if (taken) taken();
            });
    };
    session_ = server_.openSession(host::HostServer::DeliverySink(responses),
                                   host::HostServer::DeliverySink(events));
}

InProcessTransport::~InProcessTransport() {
    server_.closeSession(session_);
    std::lock_guard lock(receiver_->mutex);
    receiver_->object = nullptr; // queued deliveries die with the object
}

void InProcessTransport::sendRequest(Json request) {
    server_.request(session_, std::move(request));
}

void InProcessTransport::invoke(const QString& command, Json args,
                                std::function<void(bool ok, Json value)> done) {
    std::weak_ptr<Receiver> weak = receiver_;
    server_.invoke(command.toStdString(), std::move(args), [weak, done](bool ok, Json value) {
        // Moved, not copied: a fetch's answer carries its body.
        if (auto receiver = weak.lock())
            receiver->deliver([done, ok, value = std::move(value)] { done(ok, value); });
    });
}

} // namespace lattiscope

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
    auto toClient = [this, weak](void (HostBridgeClient::*deliver)(const Json&)) {
        return [this, weak, deliver](Json message) {
            if (auto receiver = weak.lock())
                receiver->deliver([this, deliver, message] { (client_.*deliver)(message); });
        };
    };
    session_ = server_.openSession(toClient(&HostBridgeClient::deliverResponse),
                                   toClient(&HostBridgeClient::deliverEvent));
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

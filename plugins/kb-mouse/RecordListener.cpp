#include "plugins/kb-mouse/RecordListener.h"

#include <X11/Xlib.h>
#include <X11/Xproto.h>
#include <X11/extensions/record.h>
#include <chrono>
#include <future>
#include <stdexcept>

namespace lattiscope::kbmouse {

namespace {

constexpr auto kStartTimeout = std::chrono::seconds(5);

template <class Delivery> void deliver(char* to, XRecordInterceptData* data) {
    auto* delivery = reinterpret_cast<Delivery*>(to);
    if (data->category == XRecordStartOfData && delivery->started) {
        delivery->started();
        delivery->started = nullptr;
    } else if (data->category == XRecordFromServer && data->data_len > 0) {
        const auto* event = reinterpret_cast<const xEvent*>(data->data);
        int type = event->u.u.type & 0x7f; // without the "sent by a client" bit
        if (type == KeyPress || type == KeyRelease)
            delivery->onKey(event->u.u.detail,
                            type == KeyPress ? KeyAction::Press : KeyAction::Release);
    }
    XRecordFreeData(data);
}

} // namespace

RecordListener::RecordListener(const std::string& displayName, KeyFn onKey)
    : delivery_{std::move(onKey), {}}, control_(openXConnection(displayName)),
      data_(openXConnection(displayName)) {
    int major, minor;
    if (!XRecordQueryVersion(control_.get(), &major, &minor))
        throw std::runtime_error("the X server has no RECORD extension");
    XRecordRange* range = XRecordAllocRange();
    if (!range) throw std::runtime_error("out of memory");
    range->device_events.first = KeyPress;
    range->device_events.last = KeyRelease;
    XRecordClientSpec clients = XRecordAllClients;
    context_ = XRecordCreateContext(control_.get(), 0, &clients, 1, &range, 1);
    XFree(range);
    if (!context_) throw std::runtime_error("the X server refused a RECORD context");
    XSync(control_.get(), False);

    std::promise<void> recording;
    std::future<void> started = recording.get_future();
    delivery_.started = [&recording] { recording.set_value(); };
    thread_ = std::thread([this] {
        XRecordEnableContext(data_.get(), context_, deliver<Delivery>,
                             reinterpret_cast<char*>(&delivery_));
    });
    if (started.wait_for(kStartTimeout) != std::future_status::ready) {
        stop();
        throw std::runtime_error("the X server did not start recording");
    }
}

RecordListener::~RecordListener() {
    stop();
}

void RecordListener::stop() {
    if (!thread_.joinable()) return;
    XRecordDisableContext(control_.get(), context_);
    XSync(control_.get(), False);
    thread_.join();
    XRecordFreeContext(control_.get(), context_);
    XSync(control_.get(), False);
}

} // namespace lattiscope::kbmouse

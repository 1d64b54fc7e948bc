#pragma once

#include "core/engine/Subscription.h"
#include "core/engine/Task.h"
#include "core/values/Error.h"

#include <QString>
#include <boost/json/value.hpp>
#include <functional>

namespace lattiscope {

// A failed host procedure: the host's error code and message.
class HostError : public Error {
public:
    HostError(int64_t code, const QString& message) : Error(message), code_(code) {}
    int64_t code() const { return code_; }

private:
    int64_t code_;
};

// What packages use to reach the host: procedures, commands and host events. Everything is
// asynchronous and completes on the main thread; nothing here blocks.
class HostBridge {
public:
    using Json = boost::json::value;
    virtual ~HostBridge() = default;

    // A query or mutation's result; a failure raises HostError.
    virtual Task<Json> query(const QString& path, Json input) = 0;
    virtual Task<Json> mutation(const QString& path, Json input) = 0;
    // Starts a subscription; each data message goes to `onData` until the returned
    // subscription goes. A subscription the host ends with an error (a server whose port is
    // taken) calls `onError` with the host's message and sends nothing more.
    using SubscriptionErrorFn = std::function<void(const QString& message)>;
    virtual Subscription subscribe(const QString& path, Json input,
                                   std::function<void(const Json&)> onData,
                                   SubscriptionErrorFn onError = {}) = 0;
    // A command's result; a rejection raises Error with the host's message text.
    virtual Task<Json> invoke(const QString& command, Json args) = 0;
    // Host events of that name go to the handler until the returned subscription goes.
    virtual Subscription listen(const QString& event, std::function<void(const Json&)> handler) = 0;
};

} // namespace lattiscope

#pragma once

#include "core/engine/Signal.h"
#include "core/services/HostBridge.h"
#include "core/services/WaitingAnswers.h"

#include <QHash>
#include <map>
#include <memory>

namespace lattiscope {

// Carries bridge messages between this side and the host; the host's answers come back
// through the client's deliver functions, on the main thread.
class HostTransport {
public:
    using Json = boost::json::value;
    virtual ~HostTransport() = default;
    virtual void sendRequest(Json request) = 0;
    virtual void invoke(const QString& command, Json args,
                        std::function<void(bool ok, Json value)> done) = 0;
};

// The interface side of the bridge: request ids, the pending-request and live-subscription
// tables, and the host events by name.
class HostBridgeClient : public HostBridge {
public:
    explicit HostBridgeClient(HostTransport& transport);
    ~HostBridgeClient() override;

    Task<Json> query(const QString& path, Json input) override;
    Task<Json> mutation(const QString& path, Json input) override;
    Subscription subscribe(const QString& path, Json input, std::function<void(const Json&)> onData,
                           SubscriptionErrorFn onError = {}) override;
    Task<Json> invoke(const QString& command, Json args) override;
    Subscription listen(const QString& event, std::function<void(const Json&)> handler) override;

    // A response record {id, result: {type, data}} from the host.
    void deliverResponse(const Json& response);
    // A host event {event, payload}.
    void deliverEvent(const Json& event);

    size_t pendingRequests() const { return waiting_.size(); }
    // Requests and commands waiting for the host at most; past it they fail unsent.
    static constexpr size_t kWaitingBound = 4096;
    size_t liveSubscriptions() const { return subscriptions_.size(); }

private:
    // The host's answer: a value, or the error record it failed with.
    struct Answer {
        bool ok = false;
        Json value;
    };
    using Pending = Completion<Answer>;
    // A new request id and the completion its answer goes to; the table holds it until then.
    // When the table is full the completion has already failed, and nothing must be sent.
    std::pair<std::string, std::shared_ptr<Pending>> expect(const QString& what);
    Task<Json> request(const char* method, const QString& path, Json input);
    static Task<Json> wait(std::shared_ptr<Pending> pending);

    HostTransport& transport_;
    uint64_t nextId_ = 0;
    struct Live {
        std::function<void(const Json&)> onData;
        SubscriptionErrorFn onError;
    };
    std::map<std::string, Live> subscriptions_;
    QHash<QString, std::shared_ptr<Signal<const Json&>>> events_;
    // Requests and commands waiting for their answer, without a time limit: the host bounds
    // its own work. The only holder of each, and the first member to go.
    WaitingAnswers<Answer> waiting_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace lattiscope

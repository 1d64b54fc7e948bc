/*
 * Implements the host bridge over a transport. Queries, mutations and commands each take a fresh
 * id and a completion registered in `waiting_`, and then are sent. Their answer comes back through
 * `deliverResponse` or through the transport's invoke callback and completes that completion, and
 * `wait` turns it into a value or a thrown HostError or Error. Subscriptions draw ids from the
 * same counter and live in `subscriptions_`; `deliverResponse` sends records whose id matches a
 * live subscription to its callbacks rather than to `waiting_`. Host events reach their handlers
 * by name through shared signals. Weak copies of `alive_` let callbacks outlive the client
 * harmlessly.
 */
#include "core/services/HostBridgeClient.h"

#include "core/services/Log.h"
#include "core/values/JsonFields.h"
#include "core/values/JsonText.h"

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

namespace lattiscope {

namespace json = boost::json;

HostBridgeClient::HostBridgeClient(HostTransport& transport)
    : transport_(transport), waiting_({"the host", &lcModel(), timerSchedule(), kWaitingBound}) {}

// Nobody will answer the waiting requests now: the table going ends the branches waiting on
// them, and subscriptions those branches end find nothing to stop.
HostBridgeClient::~HostBridgeClient() {
    // Resetting the token here, before any member is destroyed, is what makes stoppers and invoke
    // callbacks that run during `waiting_`'s teardown return at once.
    alive_.reset();
}

Task<HostBridge::Json> HostBridgeClient::wait(std::shared_ptr<Pending> pending) {
    Answer answer = co_await Pending::wait(std::move(pending));
    if (!answer.ok) {
        // The host's error record {code, message}; a code that is no whole number (or none)
        // leaves plain text, so a malformed answer still fails with a message.
        const json::object* error = answer.value.if_object();
        // For example, {code: 7, message: "x"} throws HostError(7, "x"), and a plain string answer
        // throws Error with that text.
        if (auto code = error ? wholeNumberIn(*error, "code") : std::nullopt)
            throw HostError(*code, textIn(*error, "message"));
        throw Error(stringValueText(answer.value));
    }
    co_return std::move(answer.value);
}

std::pair<std::string, std::shared_ptr<HostBridgeClient::Pending>>
HostBridgeClient::expect(const QString& what) {
    // Decimal ids from one counter that subscriptions also draw from, so a request id never equals
    // a live subscription id.
    std::string id = std::to_string(nextId_++);
    try {
        return {id, waiting_.expect(id, what, std::nullopt)};
    } catch (const Error& full) {
        // A completion that has already failed with the table's message, under an empty id;
        // callers see `done()` and send nothing.
        auto refused = std::make_shared<Pending>();
        refused->fail(full.message());
        return {std::string(), refused};
    }
}

Task<HostBridge::Json> HostBridgeClient::request(const char* method, const QString& path,
                                                 Json input) {
    auto [id, pending] = expect(path);
    // Refused up front: nothing is sent, and `wait` rethrows the failure.
    if (pending->done()) return wait(std::move(pending));
    transport_.sendRequest(json::object{
        {"id", id},
        {"method", method},
        {"params", json::object{{"path", toJsonText(path)}, {"input", std::move(input)}}}});
    return wait(std::move(pending));
}

Task<HostBridge::Json> HostBridgeClient::query(const QString& path, Json input) {
    return request("query", path, std::move(input));
}

Task<HostBridge::Json> HostBridgeClient::mutation(const QString& path, Json input) {
    return request("mutation", path, std::move(input));
}

Subscription HostBridgeClient::subscribe(const QString& path, Json input,
                                         std::function<void(const Json&)> onData,
                                         SubscriptionErrorFn onError) {
    // The subscription id goes inside the input, and the host's data records carry it as their id.
    // The request id is used for nothing more, since no reply is awaited.
    std::string subscription = std::to_string(nextId_++);
    std::string requestId = std::to_string(nextId_++);
    // Registered before sending, so data that arrives at once finds its entry.
    subscriptions_[subscription] = {std::move(onData), std::move(onError)};
    // No reply is awaited for starting or stopping a subscription.
    transport_.sendRequest(json::object{
        {"id", requestId},
        {"method", "subscription"},
        {"params",
         json::object{{"path", toJsonText(path)},
                      {"input", json::array{json::value(subscription), std::move(input)}}}}});
    return Subscription([this, alive = std::weak_ptr<bool>(alive_), subscription] {
        // Erase finds nothing once the host has ended the subscription with an error, or once this
        // stopper has run, so subscriptionStop goes out at most once and never after an error.
        if (alive.expired() || !subscriptions_.erase(subscription)) return;
        transport_.sendRequest(json::object{{"id", std::to_string(nextId_++)},
                                            {"method", "subscriptionStop"},
                                            {"params", json::object{{"input", subscription}}}});
    });
}

Task<HostBridge::Json> HostBridgeClient::invoke(const QString& command, Json args) {
    auto [id, pending] = expect(command);
    if (pending->done()) return wait(std::move(pending));
    // The answer is found by its id: the transport may drop the callback on another thread.
    transport_.invoke(command, std::move(args),
                      [this, alive = std::weak_ptr<bool>(alive_), id = id](bool ok, Json value) {
                          if (!alive.expired()) waiting_.complete(id, {ok, std::move(value)});
                      });
    return wait(std::move(pending));
}

Subscription HostBridgeClient::listen(const QString& event,
                                      std::function<void(const Json&)> handler) {
    auto& signal = events_[event];
    // One signal per event name, created on first listen; nothing here removes it again.
    if (!signal) signal = std::make_shared<Signal<const Json&>>();
    return signal->connect(std::move(handler));
}

void HostBridgeClient::deliverResponse(const Json& response) {
    const json::object* record = response.if_object();
    const json::object* result =
        record && record->contains("result") ? record->at("result").if_object() : nullptr;
    // Records without an object result are dropped silently.
    if (!result) return;
    std::string id = record->contains("id") && record->at("id").is_string()
                         ? std::string(record->at("id").get_string())
                         : std::string();
    QString type = result->contains("type") ? stringValueText(result->at("type")) : QString();
    Json data = result->contains("data") ? result->at("data") : Json(nullptr);
    if (type != "event" && type != "response" && type != "error") {
        qCWarning(lcModel).noquote() << "Received event of unknown method '" + type + "'";
        return;
    }
    // A missing or non-string id becomes empty, which matches no subscription, because
    // subscription ids are never empty.
    if (auto live = subscriptions_.find(id); live != subscriptions_.end()) {
        if (type == "event") {
            // Copied because stopping erases the map entry, which would destroy the function while
            // it runs.
            auto onData = live->second.onData; // may stop itself while called
            onData(data);
        } else if (type == "error") { // the host ended it: nothing more comes
            // Moved out and erased before the call, so onError may subscribe again or stop this
            // subscription; stopping then finds nothing and sends nothing.
            auto onError = std::move(live->second.onError);
            subscriptions_.erase(live);
            const json::object* error = data.if_object();
            if (onError)
                onError(error && error->contains("message") ? stringValueText(error->at("message"))
                                                            : QString("the subscription failed"));
        }
        return;
    }
    // Answers to requests complete their waiting entry, and only a "response" counts as success;
    // event records whose id no subscription holds are dropped.
    if (type != "event")
        waiting_.complete(record->if_contains("id"), {type == "response", std::move(data)});
}

void HostBridgeClient::deliverEvent(const Json& event) {
    const json::object* record = event.if_object();
    if (!record || !record->contains("event")) return;
    auto it = events_.constFind(stringValueText(record->at("event")));
    if (it == events_.constEnd()) return;
    // A handler that calls `listen` may insert into `events_` and invalidate the iterator; the
    // copied pointer stays valid.
    auto signal = *it;
    signal->emit(record->contains("payload") ? record->at("payload") : Json(nullptr));
}

} // namespace lattiscope

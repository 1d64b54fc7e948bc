/*
 * Routes page requests, commands and events between interface sessions and registered handlers. A
 * request is posted to its session's strand and handled there: its procedure is looked up by path,
 * the kind is matched to the method and the input is checked. The callback or coroutine handler
 * then answers through respond, which copies the session's sink under the mutex and calls it
 * outside. Subscriptions are kept per session as id to stop function, so closing the session or
 * destroying the server can stop them. Commands start in invocation order on one strand unless
 * immediate, and events fan out to every session's event sink.
 */
#include "host/HostServer.h"

#include <atomic>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <exception>

namespace lattiscope::host {

namespace asio = boost::asio;
namespace json = boost::json;

// Stop functions are moved out under the lock and called after it is released, because a stop may
// call back into forget or respond, which lock the same non-recursive mutex.
HostServer::~HostServer() {
    std::vector<std::function<void()>> stops;
    {
        std::lock_guard lock(mutex_);
        for (auto& [id, session] : sessions_)
            for (auto& [sub, stop] : session.subscriptions)
                if (stop) stops.push_back(std::move(stop));
        sessions_.clear();
    }
    for (auto& stop : stops)
        stop();
}

void HostServer::addProcedure(std::string path, Procedure procedure) {
    std::lock_guard lock(mutex_);
    procedures_[std::move(path)] = std::move(procedure);
}

void HostServer::addQuery(std::string path, ProcedureHandler handler) {
    // Callback handlers carry no ProcedureInput, so handle passes any input to them unchecked.
    addProcedure(std::move(path), {Procedure::Kind::Query, std::move(handler), nullptr, {}});
}

void HostServer::addMutation(std::string path, ProcedureHandler handler) {
    addProcedure(std::move(path), {Procedure::Kind::Mutation, std::move(handler), nullptr, {}});
}

void HostServer::addSubscription(std::string path, SubscriptionHandler handler) {
    addProcedure(std::move(path), {Procedure::Kind::Subscription, nullptr, std::move(handler), {}});
}

void HostServer::addCommand(std::string name, std::vector<ArgSpec> args, CommandHandler handler) {
    std::lock_guard lock(mutex_);
    commands_[std::move(name)] = {std::move(args), std::move(handler)};
}

void HostServer::addImmediateCommand(std::string name, std::vector<ArgSpec> args,
                                     CommandHandler handler) {
    std::lock_guard lock(mutex_);
    // The trailing true marks the command immediate, so invoke runs it on the calling thread
    // instead of posting it to commandOrder_.
    commands_[std::move(name)] = {std::move(args), std::move(handler), true};
}

void HostServer::addQuery(std::string path, ProcedureInput input, ProcedureCoroutine handler) {
    addProcedure(std::move(path),
                 {Procedure::Kind::Query, spawning(std::move(handler)), nullptr, std::move(input)});
}

void HostServer::addMutation(std::string path, ProcedureInput input, ProcedureCoroutine handler) {
    addProcedure(std::move(path), {Procedure::Kind::Mutation, spawning(std::move(handler)), nullptr,
                                   std::move(input)});
}

// Wraps a coroutine handler as a callback one: each call copies the handler and the input into a
// start function that spawn runs on the runtime, so the call returns before the coroutine
// finishes.
ProcedureHandler HostServer::spawning(ProcedureCoroutine handler) {
    return [this, handler = std::move(handler)](Json input, Reply reply) {
        spawn([handler, input = std::move(input)] { return handler(input); }, std::move(reply));
    };
}

void HostServer::addCommand(std::string name, std::vector<ArgSpec> args, CommandCoroutine handler) {
    addCommand(std::move(name), std::move(args),
               [this, handler = std::move(handler)](const json::object& args, Reply reply) {
                   // The coroutine runs after this lambda returns, so args is captured by copy
                   // rather than by reference.
                   spawn([handler, args] { return handler(args); }, std::move(reply));
               });
}

void HostServer::spawn(std::function<Answering()> start, Reply reply) {
    // co_spawn keeps `start`, and with it the handler the coroutine runs in, until it ends.
    asio::co_spawn(runtime_.executor(), std::move(start),
                   [reply = std::move(reply)](std::exception_ptr thrown, Answer answer) {
                       // A thrown exception becomes a Failure carrying its what() text, or a fixed
                       // message for anything not derived from std::exception, so the reply is
                       // rejected rather than left unanswered.
                       if (thrown) {
                           try {
                               std::rethrow_exception(thrown);
                           } catch (const std::exception& e) {
                               answer = Failure{json::string(e.what())};
                           } catch (...) {
                               answer = Failure{json::string("the handler failed")};
                           }
                       }
                       if (answer.ok())
                           reply.resolve(std::move(answer.value()));
                       else
                           reply.reject(std::move(answer.value()));
                   });
}

HostServer::SessionId HostServer::openSession(Sink responses, Sink events) {
    // Each message counts as taken as soon as the plain sink returns, so senders waiting on taken
    // are released at once for such a page.
    auto takenOnArrival = [](Sink sink) {
        return [sink = std::move(sink)](Json message, Taken taken) {
            sink(std::move(message));
            if (taken) taken();
        };
    };
    return openSession(takenOnArrival(std::move(responses)), takenOnArrival(std::move(events)));
}

HostServer::SessionId HostServer::openSession(DeliverySink responses, DeliverySink events) {
    std::lock_guard lock(mutex_);
    // Ids start at 1 and only grow, so a closed session's id is not handed out again while the
    // counter lasts.
    SessionId id = nextSession_++;
    // Each session gets its own strand on the runtime, so its requests run one at a time in the
    // order posted, independently of other sessions.
    sessions_[id] = {
        std::move(responses), std::move(events), {}, asio::make_strand(runtime_.executor())};
    return id;
}

void HostServer::closeSession(SessionId session) {
    std::vector<std::function<void()>> stops;
    {
        std::lock_guard lock(mutex_);
        auto it = sessions_.find(session);
        // Closing an unknown or already closed session does nothing.
        if (it == sessions_.end()) return;
        for (auto& [sub, stop] : it->second.subscriptions)
            if (stop) stops.push_back(std::move(stop));
        sessions_.erase(it);
    }
    for (auto& stop : stops)
        stop();
}

void HostServer::request(SessionId session, Json request) {
    Runtime::Executor strand;
    {
        std::lock_guard lock(mutex_);
        auto it = sessions_.find(session);
        if (it == sessions_.end()) return; // the page is gone
        // The strand is copied out so the post happens without holding the mutex.
        strand = it->second.strand;
    }
    asio::post(strand, [this, session, request = std::move(request)] { handle(session, request); });
}

void HostServer::respond(SessionId session, const Json& id, const char* type, Json data,
                         Taken taken) {
    DeliverySink sink;
    {
        std::lock_guard lock(mutex_);
        auto it = sessions_.find(session);
        if (it == sessions_.end()) return; // the page is gone
        // The sink is copied and called outside the lock, so a sink that reaches back into the
        // server does not block on the mutex; a response for a closed session is dropped.
        sink = it->second.responses;
    }
    sink(json::object{{"id", id},
                      {"result", json::object{{"type", type}, {"data", std::move(data)}}}},
         std::move(taken));
}

void HostServer::fail(SessionId session, const Json& id, ErrorCode code, const char* message) {
    respond(session, id, "error", json::object{{"code", int64_t(code)}, {"message", message}});
}

void HostServer::handle(SessionId session, const Json& request) {
    const json::object* record = request.if_object();
    // A request that is not an object, or has no id, is answered with id null. A missing or
    // non-string method or path becomes an empty string, and an empty method fits no kind, so such
    // requests end in kNotSupported.
    Json id = record && record->contains("id") ? record->at("id") : Json(nullptr);
    const json::object* params =
        record && record->if_contains("params") ? record->at("params").if_object() : nullptr;
    const json::value* methodValue = record ? record->if_contains("method") : nullptr;
    std::string method = methodValue && methodValue->is_string()
                             ? std::string(methodValue->get_string())
                             : std::string();
    Json input = params && params->contains("input") ? params->at("input") : Json(nullptr);

    // subscriptionStop takes the subscription id as its input; an unknown id, a non-string input
    // or a closed session is ignored, and no response is sent either way.
    if (method == "subscriptionStop") {
        std::function<void()> stop;
        {
            std::lock_guard lock(mutex_);
            auto it = sessions_.find(session);
            if (it != sessions_.end() && input.is_string()) {
                auto sub = it->second.subscriptions.find(std::string(input.get_string()));
                if (sub != it->second.subscriptions.end()) {
                    stop = std::move(sub->second);
                    it->second.subscriptions.erase(sub);
                }
            }
        }
        // The stop runs after the lock is released, since it may call back into forget.
        if (stop) stop();
        return;
    }

    const json::value* pathValue = params ? params->if_contains("path") : nullptr;
    std::string path =
        pathValue && pathValue->is_string() ? std::string(pathValue->get_string()) : std::string();
    Procedure procedure;
    {
        std::lock_guard lock(mutex_);
        auto it = procedures_.find(path);
        if (it == procedures_.end()) {
            // An unknown path leaves both handlers empty, so known is false below; the kind is set
            // only so the default Procedure has a defined one.
            procedure.kind = Procedure::Kind::Query;
        } else {
            // The Procedure is copied so its handlers can be called after the lock is released,
            // even if the path is registered again meanwhile.
            procedure = it->second;
        }
    }
    bool known = procedure.answer || procedure.subscribe;
    bool kindFits = (method == "query" && procedure.kind == Procedure::Kind::Query) ||
                    (method == "mutation" && procedure.kind == Procedure::Kind::Mutation) ||
                    (method == "subscription" && procedure.kind == Procedure::Kind::Subscription);
    if (!known || !kindFits)
        return fail(session, id, kNotSupported,
                    "the requested operation is not supported by this server");

    if (procedure.kind != Procedure::Kind::Subscription) {
        // Only coroutine-registered procedures carry an input description; a mismatch answers
        // kBadInput without running the handler.
        if (procedure.input && !procedure.input->accepts(input))
            return fail(session, id, kBadInput, "error deserializing procedure arguments");
        procedure.answer(input,
                         Reply{[this, session, id](Json result) {
                                   respond(session, id, "response", std::move(result));
                               },
                               [this, session, id](Json error) {
                                   // A string error is a failure message and is answered as
                                   // kFailed; any other error value, null included, means the
                                   // input did not decode and is answered as kBadInput.
                                   if (error.is_string())
                                       return respond(session, id, "error",
                                                      json::object{{"code", int64_t(kFailed)},
                                                                   {"message", error}});
                                   fail(session, id, kBadInput,
                                        "error deserializing procedure arguments");
                               }});
        return;
    }

    // A subscription's input is [subscription id, procedure input].
    const json::array* pair = input.if_array();
    // Input ["s1", {...}] starts subscription s1 with the object as its input; ["s1"] starts it
    // with null; [] or [null, ...] fails with kNullSubscriptionId.
    if (!pair || pair->empty() || !(*pair)[0].is_string())
        return fail(session, id, kNullSubscriptionId,
                    "error creating subscription with null request id");
    std::string subscription(pair->at(0).get_string());
    Json subscriptionInput = pair->size() > 1 ? pair->at(1) : Json(nullptr);
    bool duplicate = false;
    {
        std::lock_guard lock(mutex_);
        auto it = sessions_.find(session);
        if (it == sessions_.end()) return;
        duplicate = it->second.subscriptions.count(subscription) > 0;
        // The null placeholder reserves the id before subscribe runs, so a second request with
        // this id counts as a duplicate. An end signalled during subscribe erases the placeholder,
        // which the check after subscribe detects.
        if (!duplicate) it->second.subscriptions[subscription] = nullptr; // live before it can send
    }
    if (duplicate)
        return fail(session, id, kDuplicateSubscriptionId,
                    "error creating subscription with duplicate id");
    // Events and errors carry the subscription id in place of the request id, so the page can
    // route them to the subscription.
    Json subscriptionId = json::string(subscription);
    SubscriptionSink sink{
        [this, session, subscriptionId](Json data) {
            respond(session, subscriptionId, "event", std::move(data));
        },
        [this, session, subscriptionId](Json data, Taken taken) {
            respond(session, subscriptionId, "event", std::move(data), std::move(taken));
        },
        [this, session, subscription] { forget(session, subscription); },
        [this, session, subscription, subscriptionId](std::string message) {
            // Forgetting first means the subscription no longer needs a stop, and it is gone from
            // the table before the error reaches the page.
            forget(session, subscription);
            respond(session, subscriptionId, "error",
                    json::object{{"code", int64_t(kFailed)}, {"message", std::move(message)}});
        }};
    // subscribe runs without the lock, because it may send, end or fail through the sink before it
    // returns.
    auto stop = procedure.subscribe(subscriptionInput, sink);
    bool ended = false;
    {
        std::lock_guard lock(mutex_);
        auto it = sessions_.find(session);
        auto sub = it == sessions_.end() ? decltype(it->second.subscriptions.end()){}
                                         : it->second.subscriptions.find(subscription);
        if (it == sessions_.end() || sub == it->second.subscriptions.end())
            ended = true; // it ended by itself, or the page closed meanwhile
        else
            sub->second = stop;
    }
    // No table holds this stop any more, so it is called here, once and outside the lock.
    if (ended && stop) stop();
}

void HostServer::forget(SessionId session, const std::string& subscription) {
    std::lock_guard lock(mutex_);
    auto it = sessions_.find(session);
    // Erasing an id that is already gone, or one in a closed session, does nothing.
    if (it != sessions_.end()) it->second.subscriptions.erase(subscription);
}

std::optional<HostServer::Command> HostServer::findCommand(const std::string& name) {
    std::lock_guard lock(mutex_);
    auto it = commands_.find(name);
    if (it == commands_.end()) return std::nullopt;
    // A copy is returned so the handler can run without the lock, even if the command is replaced
    // meanwhile.
    return it->second;
}

void HostServer::run(const std::string& name, const Command& command, const Json& args,
                     const std::function<void(bool ok, Json value)>& done) {
    // An empty problem string means the arguments fit; otherwise done gets false with the message
    // and the handler is never called.
    std::string problem = checkArguments(name, command.args, args);
    if (!problem.empty()) return done(false, json::string(problem));
    command.handler(args.get_object(),
                    Reply{[done](Json result) { done(true, std::move(result)); },
                          [done](Json error) { done(false, std::move(error)); }});
}

void HostServer::invoke(const std::string& name, Json args,
                        std::function<void(bool ok, Json value)> done) {
    // Immediate commands skip the strand and may finish before invoke returns. Other commands are
    // looked up again when their turn on commandOrder_ comes, so whatever is registered under the
    // name at that moment is what runs.
    if (auto command = findCommand(name); command && command->immediate)
        return run(name, *command, args, done);
    asio::post(commandOrder_, [this, name, args = std::move(args), done = std::move(done)] {
        auto command = findCommand(name);
        // Invoking "x" with nothing registered answers (false, "command x not found").
        if (!command) return done(false, json::string("command " + name + " not found"));
        run(name, *command, args, done);
    });
}

void HostServer::pushEvent(const std::string& name, Json payload, Taken taken) {
    std::vector<DeliverySink> sinks;
    {
        std::lock_guard lock(mutex_);
        for (const auto& [id, session] : sessions_)
            sinks.push_back(session.events);
    }
    // With no sessions open, taken is called at once.
    if (sinks.empty() && taken) return taken(); // nobody to wait for
    // Taken once the last session took it.
    auto waiting = std::make_shared<std::atomic<size_t>>(sinks.size());
    Taken each = taken ? Taken([waiting, taken] {
        if (--*waiting == 0) taken();
    })
                       : Taken();
    // Each session gets its own {event, payload} object built from the same payload.
    for (const auto& sink : sinks)
        sink(json::object{{"event", name}, {"payload", payload}}, each);
}

} // namespace lattiscope::host

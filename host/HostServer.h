#pragma once

#include "host/Answer.h"
#include "host/Arguments.h"
#include "host/Runtime.h"

#include <boost/asio/strand.hpp>
#include <boost/json/value.hpp>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace lattiscope::host {

// Answers a handler written with callbacks: once, with a result or with an error value.
struct Reply {
    std::function<void(Json result)> resolve;
    std::function<void(Json error)> reject;
};
using CommandHandler = std::function<void(const boost::json::object& args, Reply reply)>;

// A query or mutation answers once: it rejects with null when its input does not decode, or
// with a message when it ran and failed. A subscription sends data until it ends or is stopped
// (the function it returns stops it).
using ProcedureHandler = std::function<void(Json input, Reply reply)>;
// Called on the interface's thread once it has handled a message.
using Taken = std::function<void()>;
struct SubscriptionSink {
    std::function<void(Json data)> send;
    // Sends like `send`, then calls `taken` once the page has handled the data, so a source
    // faster than the page can wait for it; never called when the page goes first.
    std::function<void(Json data, Taken taken)> deliver;
    std::function<void()> end;
    // Ends the subscription with an error carrying the message.
    std::function<void(std::string message)> fail;
};
using SubscriptionHandler = std::function<std::function<void()>(Json input, SubscriptionSink sink)>;

// The host side of the bridge: procedures (query, mutation, subscription) reached through
// request and response records, commands by name, and events pushed to every interface
// session. Everything runs on the runtime; deliveries to a session go through its sink.
class HostServer {
public:
    using Sink = std::function<void(Json message)>;
    // A sink that calls `taken` (when given) once the page has handled the message.
    using DeliverySink = std::function<void(Json message, Taken taken)>;
    using SessionId = uint64_t;

    // Error codes of procedure responses.
    enum ErrorCode : int64_t {
        kNotSupported = -32601,
        kBadInput = -32602,
        kBadResult = -32603,
        kNullSubscriptionId = -32000,
        kDuplicateSubscriptionId = -32001,
        kFailed = -32002, // the procedure ran and failed; its message says why
    };

    explicit HostServer(Runtime& runtime)
        : runtime_(runtime), commandOrder_(boost::asio::make_strand(runtime.executor())) {}
    ~HostServer();

    // Procedures and commands whose input is checked against their description first: a
    // procedure input that does not fit fails with "error deserializing procedure arguments",
    // command arguments with a message naming the argument and the command.
    void addQuery(std::string path, ProcedureInput input, ProcedureCoroutine handler);
    void addMutation(std::string path, ProcedureInput input, ProcedureCoroutine handler);
    void addCommand(std::string name, std::vector<ArgSpec> args, CommandCoroutine handler);
    void addCommand(std::string name, std::vector<ArgSpec> args, CommandHandler handler);
    // A command whose handler only hands its work to a thread of its own, which answers: it
    // starts at once on the invoking thread, sparing the request a turn through the runtime,
    // and so is not ordered with the other commands. It may answer before invoke returns.
    void addImmediateCommand(std::string name, std::vector<ArgSpec> args, CommandHandler handler);
    // Callback handlers that take any input as it comes.
    void addQuery(std::string path, ProcedureHandler handler);
    void addMutation(std::string path, ProcedureHandler handler);
    void addSubscription(std::string path, SubscriptionHandler handler);

    // An interface session (a page): responses, subscription data and events go to its sinks.
    SessionId openSession(DeliverySink responses, DeliverySink events);
    // A page that cannot tell when it has handled a message: each counts as taken on arrival.
    SessionId openSession(Sink responses, Sink events);
    // Stops every subscription the session started, as if it had asked to stop each.
    void closeSession(SessionId session);

    // A procedure request record {id, method, params: {path, input}}; answered through the
    // session's response sink. Requests of one session are taken in order; a callback
    // handler runs while its request is taken, a coroutine handler starts then.
    void request(SessionId session, Json request);
    // Runs a command; `done` gets (true, result) or (false, error). Commands start in the
    // order they were invoked (a note's "off" must not overtake its "on"), immediate ones
    // at once; coroutine handlers then go on side by side.
    void invoke(const std::string& name, Json args, std::function<void(bool ok, Json value)> done);
    // Pushes an event {event, payload} to every session; `taken` (when given) is called once
    // every session has handled it, so a source can bound what waits on the interface.
    void pushEvent(const std::string& name, Json payload, Taken taken = {});

    Runtime& runtime() { return runtime_; }

private:
    struct Procedure {
        enum class Kind { Query, Mutation, Subscription } kind;
        ProcedureHandler answer;
        SubscriptionHandler subscribe;
        std::optional<ProcedureInput> input; // unchecked when absent
    };
    struct Command {
        std::vector<ArgSpec> args;
        CommandHandler handler;
        bool immediate = false;
    };
    std::optional<Command> findCommand(const std::string& name);
    // Checks the arguments and starts the handler.
    static void run(const std::string& name, const Command& command, const Json& args,
                    const std::function<void(bool ok, Json value)>& done);
    struct Session {
        DeliverySink responses;
        DeliverySink events;
        std::map<std::string, std::function<void()>> subscriptions; // id → stop
        // A page's requests are taken in the order it sent them: two sends to one client
        // arrive in that order.
        Runtime::Executor strand;
    };

    void addProcedure(std::string path, Procedure procedure);
    ProcedureHandler spawning(ProcedureCoroutine handler);
    // Runs a coroutine handler on the runtime and gives its answer to the reply.
    void spawn(std::function<Answering()> start, Reply reply);
    void handle(SessionId session, const Json& request);
    void respond(SessionId session, const Json& id, const char* type, Json data, Taken taken = {});
    void fail(SessionId session, const Json& id, ErrorCode code, const char* message);
    // The subscription ended by itself: it no longer needs stopping.
    void forget(SessionId session, const std::string& subscription);

    Runtime& runtime_;
    boost::asio::strand<Runtime::Executor> commandOrder_;
    std::mutex mutex_; // guards the tables below; held only to read or change them
    std::map<std::string, Procedure> procedures_;
    std::map<std::string, Command> commands_;
    std::map<SessionId, Session> sessions_;
    SessionId nextSession_ = 1;
};

} // namespace lattiscope::host

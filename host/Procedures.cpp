/*
 * Registers the host-side procedures: a directory listing query written as a coroutine, the
 * sign-in subscriptions, and the WebSocket server subscription with its send mutation. The
 * subscription starts a server through startWebSocketServer, which returns either a stop function
 * or the reason it could not start. The send mutation looks up the server's clients by port in the
 * shared context under its mutex and lets go of the lock before sending.
 */
#include "host/Procedures.h"

#include "bridge/BridgeNames.h"
#include "host/HostServer.h"
#include "host/LoginListeners.h"
#include "host/Utf8.h"
#include "host/WebSocketServer.h"

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <filesystem>
#include <optional>
#include <system_error>
#include <variant>

namespace lattiscope::host {

namespace json = boost::json;
namespace fs = std::filesystem;

namespace {

Answering listDirectory(Json input) {
    fs::path directory(std::string(input.get_string()));
    std::error_code error;
    fs::directory_iterator it(directory, error), end;
    json::array entries;
    // increment with an error code ends the loop at the first error, which is then reported with
    // the path.
    for (; !error && it != end; it.increment(error)) {
        std::string name = it->path().filename().string();
        // One name that is not UTF-8 fails the whole listing instead of being skipped.
        if (!isUtf8(name))
            co_return Failure{json::string("an entry of " + directory.string() +
                                           " has a name that is not valid text")};
        std::error_code statusError;
        // symlink_status does not follow links, so a link to a directory is listed as a File; a
        // status error also gives a type other than directory, so File as well.
        bool isDirectory = it->symlink_status(statusError).type() == fs::file_type::directory;
        entries.push_back(json::object{{isDirectory ? "Dir" : "File", name}});
    }
    if (error)
        co_return Failure{
            json::string("cannot list " + directory.string() + ": " + error.message())};
    co_return entries;
}

struct ServerInput {
    uint16_t port;
    std::vector<std::string> alsoAllowed;
};

// "websocket.server" takes the port, or {port, origins} when the user let more web pages in.
std::optional<ServerInput> serverInput(const Json& input) {
    static const ProcedureInput kWithOrigins{{"port", ArgKind::U16}, {"origins", ArgKind::Strings}};
    // A bare port is tried first; anything else must be the full record, such as
    // {"port":8080,"origins":[]}.
    if (fits(input, ArgKind::U16)) return ServerInput{input.to_number<uint16_t>(), {}};
    if (!kWithOrigins.accepts(input)) return std::nullopt;
    ServerInput wanted{input.at("port").to_number<uint16_t>(), {}};
    for (const auto& origin : input.at("origins").get_array())
        wanted.alsoAllowed.emplace_back(origin.get_string());
    return wanted;
}

} // namespace

void registerProcedures(HostServer& server, std::shared_ptr<CtxInner> context) {
    server.addQuery(bridge::kListFolder, ArgKind::String, listDirectory);
    registerLoginListeners(server, context);
    server.addSubscription(
        bridge::kWebSocketServer,
        [&server, context](Json input, SubscriptionSink sink) -> std::function<void()> {
            auto wanted = serverInput(input);
            if (!wanted) {
                sink.fail("error deserializing procedure arguments");
                return {};
            }
            // sink.deliver goes to the server, so each client event becomes a data message.
            auto started = startWebSocketServer(server.runtime().executor(), context, wanted->port,
                                                std::move(wanted->alsoAllowed), sink.deliver);
            if (auto* problem = std::get_if<std::string>(&started)) {
                sink.fail(*problem);
                return {};
            }
            return std::get<StopServer>(std::move(started));
        });
    // Answered while the request is taken, so a page's sends reach a client in its order.
    server.addMutation(bridge::kWebSocketSend, [context](Json input, Reply reply) {
        static const ProcedureInput kSend{
            {"port", ArgKind::U16}, {"client", ArgKind::U8, true}, {"data", ArgKind::String}};
        if (!kSend.accepts(input)) return reply.reject(nullptr);
        const json::object& record = input.get_object();
        std::shared_ptr<WebSocketClients> clients;
        {
            std::lock_guard lock(context->mutex);
            auto it = context->servers.find(record.at("port").to_number<uint16_t>());
            if (it != context->servers.end()) clients = it->second;
        }
        if (clients) {
            // An absent or null client leaves to empty; an id selects that client.
            std::optional<uint8_t> to;
            if (const Json* client = record.if_contains("client"); client && !client->is_null())
                to = client->to_number<uint8_t>();
            std::string text(record.at("data").get_string());
            for (const auto& outbox : clients->outboxes(to))
                outbox->send(text);
        }
        // Resolves null whether or not a server or a client was found.
        reply.resolve(nullptr);
    });
}

} // namespace lattiscope::host

#pragma once

#include "host/WebSocketClients.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace lattiscope::host {

class HostServer;

// What every procedure shares for the life of the process: the clients of the running
// WebSocket servers by port. The lock is held only to look up, add or remove a server, never
// while sending; a port's entry goes with its server.
struct CtxInner {
    std::mutex mutex;
    std::map<uint16_t, std::shared_ptr<WebSocketClients>> servers;
    // Where the account service's page posts the account token.
    uint16_t accountTokenPort = 25000;
    // Opens a login page; whether the browser could be started.
    std::function<bool(const std::string& url)> openBrowser;
};

// Registers the procedures whose behaviour lives in the host itself:
//   "fs.list" (query, directory path) → [{"Dir": name} | {"File": name}, ...] in the
//     system's order; a path that cannot be listed fails with a message saying why
//   "websocket.server" (subscription, port or {port, origins: web pages also let in}) →
//     [client id, "Connected" | "Disconnected" | {"Text": text}] for each event of the server
//     on 127.0.0.1:port, until stopped; a port that cannot be opened ends it with an error
//     saying why
//   "websocket.send" (mutation, {port, client: id or null, data}) → null; a port without a
//     server, or a client that has gone, sends nothing
void registerProcedures(HostServer& server, std::shared_ptr<CtxInner> context);

} // namespace lattiscope::host

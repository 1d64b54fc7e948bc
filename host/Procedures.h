#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace lattiscope::host {

class HostServer;

// The clients of one local WebSocket server: sends a text to one client, or to every client
// when no id is given.
struct WebSocketClients {
    std::function<void(std::optional<uint8_t> client, std::string text)> send;
};

// What every procedure shares for the life of the process: the WebSocket servers by port.
// The lock is held only to look up, add or remove a server, never while sending.
struct CtxInner {
    std::mutex mutex;
    std::map<uint16_t, std::shared_ptr<WebSocketClients>> servers;
};

// Registers the procedures whose behaviour lives in the host itself:
//   "fs.list" (query, directory path) → [{"Dir": name} | {"File": name}, ...] in the
//     system's order; a path that cannot be listed fails with a message saying why
//   "websocket.send" (mutation, {port, client: id or null, data}) → null; a port without a
//     server sends nothing
void registerProcedures(HostServer& server, std::shared_ptr<CtxInner> context);

} // namespace lattiscope::host

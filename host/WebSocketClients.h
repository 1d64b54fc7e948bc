#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace lattiscope::host {

// Texts on their way to one connected client. `send` never waits: a text that finds the
// client's queue full waits for room on its own, outside every table lock, so one client
// that does not read holds up nobody else.
class ClientOutbox {
public:
    virtual ~ClientOutbox() = default;
    virtual void send(std::string text) = 0;
};

// The connected clients of one local WebSocket server by id (0 to kMaxClients - 1). Ids are freed
// when their connection ends, so a long-running server never runs out of them. The lock is held
// only to read or change the table. The table does not keep a client's outbox alive: its
// connection owns it, and the connection holds the server that holds this table.
class WebSocketClients {
public:
    // Clients one server takes at once: each holds read and write buffers, so a page opening
    // sockets in a loop must not make the program hold hundreds.
    static constexpr int kMaxClients = 64;

    // The smallest free id, now taken by the outbox; none when all are taken.
    std::optional<uint8_t> add(std::shared_ptr<ClientOutbox> outbox);
    void remove(uint8_t id);
    // The client's outbox, or every client's in id order when no id is given.
    std::vector<std::shared_ptr<ClientOutbox>> outboxes(std::optional<uint8_t> client) const;

private:
    mutable std::mutex mutex_;
    std::map<uint8_t, std::weak_ptr<ClientOutbox>> clients_;
};

} // namespace lattiscope::host

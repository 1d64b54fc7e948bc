/*
 * Hands out small client ids and looks outboxes up by id, all under one mutex.
 */
#include "host/WebSocketClients.h"

namespace lattiscope::host {

std::optional<uint8_t> WebSocketClients::add(std::shared_ptr<ClientOutbox> outbox) {
    std::lock_guard lock(mutex_);
    int id = 0;
    // With ids 0, 1 and 3 taken, the loop stops at 3 and returns 2.
    for (const auto& entry : clients_) { // keys ascend: the first gap is the smallest free id
        if (entry.first != id) break;
        ++id;
    }
    // With every id from 0 to 63 taken, the loop ends at 64.
    if (id >= kMaxClients) return std::nullopt;
    clients_.emplace(uint8_t(id), std::move(outbox));
    return uint8_t(id);
}

void WebSocketClients::remove(uint8_t id) {
    std::lock_guard lock(mutex_);
    clients_.erase(id);
}

std::vector<std::shared_ptr<ClientOutbox>>
WebSocketClients::outboxes(std::optional<uint8_t> client) const {
    std::lock_guard lock(mutex_);
    std::vector<std::shared_ptr<ClientOutbox>> found;
    auto take = [&](const std::weak_ptr<ClientOutbox>& entry) {
        // An outbox whose connection is gone is skipped; its entry stays until remove.
        if (auto outbox = entry.lock()) found.push_back(std::move(outbox));
    };
    if (!client) {
        for (const auto& entry : clients_)
            take(entry.second);
    } else if (auto it = clients_.find(*client); it != clients_.end()) {
        take(it->second);
    }
    return found;
}

} // namespace lattiscope::host

#include "host/WebSocketClients.h"

namespace lattiscope::host {

std::optional<uint8_t> WebSocketClients::add(std::shared_ptr<ClientOutbox> outbox) {
    std::lock_guard lock(mutex_);
    int id = 0;
    for (const auto& entry : clients_) { // keys ascend: the first gap is the smallest free id
        if (entry.first != id) break;
        ++id;
    }
    if (id > 255) return std::nullopt;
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
    if (!client) {
        for (const auto& entry : clients_)
            found.push_back(entry.second);
    } else if (auto it = clients_.find(*client); it != clients_.end()) {
        found.push_back(it->second);
    }
    return found;
}

} // namespace lattiscope::host

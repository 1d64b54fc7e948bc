#pragma once

#include "host/FetchMessages.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace lattiscope::host {

// Requests waiting to be sent and bodies waiting to be read, by request id. The lock is held
// only to insert, remove or replace, never while a request is sent.
class FetchTables {
public:
    // Stores the request under the next id (ids wrap around, as they are u32).
    uint32_t add(StoredRequest request);
    std::optional<StoredRequest> takeRequest(uint32_t rid);
    // Whether the request was still waiting; it then fails with "Request canceled" when sent.
    bool cancel(uint32_t rid);
    void putBody(uint32_t rid, std::string body);
    std::optional<std::string> takeBody(uint32_t rid);

private:
    template <class T> std::optional<T> take(std::map<uint32_t, T>& table, uint32_t rid);

    std::mutex mutex_;
    std::map<uint32_t, StoredRequest> requests_;
    std::map<uint32_t, std::string> bodies_;
    std::atomic<uint32_t> nextId_{0};
};

} // namespace lattiscope::host

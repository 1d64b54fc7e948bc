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
    // Keeps a body to be read in chunks under a new id (one no request has).
    uint32_t keepBody(std::string body);
    // What is left of the body; it is gone afterwards.
    std::optional<std::string> takeBody(uint32_t rid);
    // The next at most `limit` bytes of the body, and whether they were the last (the body is
    // then gone).
    struct Chunk {
        std::string bytes;
        bool last = false;
    };
    std::optional<Chunk> takeChunk(uint32_t rid, size_t limit);

private:
    struct Body {
        std::string bytes;
        size_t read = 0;
    };
    template <class T> std::optional<T> take(std::map<uint32_t, T>& table, uint32_t rid);

    std::mutex mutex_;
    std::map<uint32_t, StoredRequest> requests_;
    std::map<uint32_t, Body> bodies_;
    std::atomic<uint32_t> nextId_{0};
};

} // namespace lattiscope::host

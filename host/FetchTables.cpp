/*
 * Keeps two tables keyed by request id behind one mutex. Requests stored by add wait there until
 * takeRequest removes them for sending. Response bodies stored by putBody or keepBody are handed
 * out either whole by takeBody or piece by piece by takeChunk. Ids for both tables come from one
 * atomic counter.
 */
#include "host/FetchTables.h"

namespace lattiscope::host {

uint32_t FetchTables::add(StoredRequest request) {
    // The id is drawn before the lock is taken, and the counter is atomic, so concurrent adds
    // still get distinct ids.
    uint32_t rid = nextId_.fetch_add(1);
    std::lock_guard lock(mutex_);
    requests_.insert_or_assign(rid, std::move(request));
    return rid;
}

std::optional<StoredRequest> FetchTables::takeRequest(uint32_t rid) {
    return take(requests_, rid);
}

bool FetchTables::cancel(uint32_t rid) {
    std::lock_guard lock(mutex_);
    auto it = requests_.find(rid);
    if (it == requests_.end()) return false;
    // The entry stays in place holding Canceled, so a later takeRequest still finds it.
    it->second = Canceled{};
    return true;
}

void FetchTables::putBody(uint32_t rid, std::string body) {
    std::lock_guard lock(mutex_);
    bodies_.insert_or_assign(rid, Body{std::move(body)});
}

uint32_t FetchTables::keepBody(std::string body) {
    uint32_t rid = nextId_.fetch_add(1);
    putBody(rid, std::move(body));
    return rid;
}

std::optional<std::string> FetchTables::takeBody(uint32_t rid) {
    auto body = take(bodies_, rid);
    if (!body) return std::nullopt;
    // A body never chunked is moved out whole; after some chunks, only the unread tail is copied
    // out.
    return body->read == 0 ? std::move(body->bytes) : body->bytes.substr(body->read);
}

std::optional<FetchTables::Chunk> FetchTables::takeChunk(uint32_t rid, size_t limit) {
    std::lock_guard lock(mutex_);
    auto it = bodies_.find(rid);
    if (it == bodies_.end()) return std::nullopt;
    Body& body = it->second;
    // With limit 1024 and a 2500-byte body, three calls give 1024, 1024 and then 452 bytes, the
    // last with last set and the entry erased; an empty body gives one empty last chunk.
    Chunk chunk{body.bytes.substr(body.read, limit)};
    body.read += chunk.bytes.size();
    chunk.last = body.read == body.bytes.size();
    if (chunk.last) bodies_.erase(it);
    return chunk;
}

template <class T> std::optional<T> FetchTables::take(std::map<uint32_t, T>& table, uint32_t rid) {
    std::lock_guard lock(mutex_);
    auto node = table.extract(rid);
    if (node.empty()) return std::nullopt;
    return std::move(node.mapped());
}

} // namespace lattiscope::host

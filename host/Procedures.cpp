#include "host/Procedures.h"

#include "host/HostServer.h"

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <filesystem>
#include <system_error>

namespace lattiscope::host {

namespace json = boost::json;
namespace fs = std::filesystem;

namespace {

// Structural UTF-8 check: lead bytes and their continuation bytes.
bool validUtf8(const std::string& text) {
    size_t i = 0;
    while (i < text.size()) {
        auto byte = static_cast<unsigned char>(text[i]);
        size_t length = byte < 0x80           ? 1
                        : (byte >> 5) == 0x6  ? 2
                        : (byte >> 4) == 0xE  ? 3
                        : (byte >> 3) == 0x1E ? 4
                                              : 0;
        if (length == 0 || i + length > text.size()) return false;
        for (size_t k = 1; k < length; ++k)
            if ((static_cast<unsigned char>(text[i + k]) >> 6) != 0x2) return false;
        i += length;
    }
    return true;
}

void listDirectory(Json input, Reply reply) {
    if (!input.is_string()) return reply.reject(nullptr);
    fs::path directory(std::string(input.get_string()));
    std::error_code error;
    fs::directory_iterator it(directory, error), end;
    json::array entries;
    for (; !error && it != end; it.increment(error)) {
        std::string name = it->path().filename().string();
        if (!validUtf8(name))
            return reply.reject(json::string("an entry of " + directory.string() +
                                             " has a name that is not valid text"));
        std::error_code statusError;
        bool isDirectory = it->symlink_status(statusError).type() == fs::file_type::directory;
        entries.push_back(json::object{{isDirectory ? "Dir" : "File", name}});
    }
    if (error)
        return reply.reject(
            json::string("cannot list " + directory.string() + ": " + error.message()));
    reply.resolve(std::move(entries));
}

bool inRange(const json::value* v, int64_t max) {
    return v && ((v->is_int64() && v->get_int64() >= 0 && v->get_int64() <= max) ||
                 (v->is_uint64() && v->get_uint64() <= uint64_t(max)));
}

} // namespace

void registerProcedures(HostServer& server, std::shared_ptr<CtxInner> context) {
    server.addQuery("fs.list", listDirectory);
    server.addMutation("websocket.send", [context](Json input, Reply reply) {
        const json::object* record = input.if_object();
        const json::value* port = record ? record->if_contains("port") : nullptr;
        const json::value* client = record ? record->if_contains("client") : nullptr;
        const json::value* data = record ? record->if_contains("data") : nullptr;
        bool clientFits = !client || client->is_null() || inRange(client, 255);
        if (!inRange(port, 65535) || !clientFits || !data || !data->is_string())
            return reply.reject(nullptr);
        std::shared_ptr<WebSocketClients> clients;
        {
            std::lock_guard lock(context->mutex);
            auto it = context->servers.find(static_cast<uint16_t>(port->to_number<int64_t>()));
            if (it != context->servers.end()) clients = it->second;
        }
        if (clients && clients->send) {
            std::optional<uint8_t> to;
            if (client && !client->is_null())
                to = static_cast<uint8_t>(client->to_number<int64_t>());
            clients->send(to, std::string(data->get_string()));
        }
        reply.resolve(nullptr);
    });
}

} // namespace lattiscope::host

#pragma once

#include "TestWebSocketServer.h"

#include <atomic>
#include <boost/json/value.hpp>
#include <mutex>
#include <string>
#include <vector>

namespace lattiscope::testing {

// A stand-in for the GoXLR Utility daemon's WebSocket on 127.0.0.1: answers GetStatus with a
// status holding one mixer, answers commands for that mixer with "Ok" (others, and effect
// amounts above 100 %, with an Error), closes with 1007 when a request has no numeric id, and
// pushes patches as the daemon does.
class FakeGoXlrDaemon {
public:
    // The status is sent with the mixer, sent while no mixer is plugged in, or never sent.
    enum class StatusAnswer { Sent, NoMixer, Withheld };
    static constexpr const char* kSerial = "S210700000AAA";

    explicit FakeGoXlrDaemon(StatusAnswer status = StatusAnswer::Sent);

    std::string url() const { return server_.url("/api/websocket"); }
    int connectionsAccepted() const { return server_.connectionsAccepted(); }
    // Every request's `data` as received, in order.
    std::vector<boost::json::value> requests() const;
    // Sends {"id": u64::MAX, "data": {"Patch": operations}} to every client.
    void sendPatch(const std::string& operationsJson);
    // The patch the daemon sends when the mixer is plugged in.
    void plugInMixer();
    // Commands are no longer answered, or answered again.
    void stopAnswering() { answering_ = false; }
    void resumeAnswering() { answering_ = true; }
    void sendRaw(const std::string& text) { server_.sendToAll(text); }
    void closeAll(uint16_t code, const std::string& reason) { server_.closeAll(code, reason); }

private:
    TestWebSocketServer::Reply receive(const std::string& text);

    StatusAnswer status_;
    std::atomic<bool> answering_ = true;
    mutable std::mutex mutex_;
    std::vector<boost::json::value> requests_;
    TestWebSocketServer server_; // last: its thread calls into the members above
};

} // namespace lattiscope::testing

#pragma once

#include "host/FetchMessages.h"

#include <functional>
#include <memory>
#include <string>

namespace lattiscope::host {

// Runs every network transfer with libcurl's multi interface on one thread of its own, so
// no runtime thread waits on the network.
class TransferThread {
public:
    // How a transfer ended: a response, or why there is none.
    struct Outcome {
        std::string error; // empty when there is a response
        Response response;
    };

    TransferThread();
    ~TransferThread(); // stops
    TransferThread(const TransferThread&) = delete;
    TransferThread& operator=(const TransferThread&) = delete;

    using Completion = std::function<void(Outcome)>;

    // Performs the request; `done` gets its outcome once, on the transfer thread (or at once
    // when the thread has stopped), and must not wait for anything there.
    void start(NetworkRequest request, Completion done);
    // Fails what is in flight and joins the thread; later sends fail at once. Called by one
    // owner at a time.
    void stop();

private:
    class Loop;
    std::unique_ptr<Loop> loop_;
};

} // namespace lattiscope::host

#pragma once

#include "host/FetchMessages.h"

#include <boost/asio/awaitable.hpp>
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

    // Performs the request. The awaiting coroutine resumes on its own executor once the
    // transfer has ended, also when the thread stops first.
    boost::asio::awaitable<Outcome> send(NetworkRequest request);
    // Fails what is in flight and joins the thread; later sends fail at once. Called by one
    // owner at a time.
    void stop();

private:
    class Loop;
    std::unique_ptr<Loop> loop_;
};

} // namespace lattiscope::host

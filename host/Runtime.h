#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <functional>
#include <memory>

namespace lattiscope::host {

// The host's asynchronous runtime: an I/O context run by a small pool of threads. Work is
// posted to it; it never touches the interface's objects.
class Runtime {
public:
    // Starts the threads; fails with "Failed building the Runtime" when it cannot.
    explicit Runtime(int threads = 2);
    ~Runtime(); // stops the pool and joins its threads
    // Stops running work and joins the threads; what is still queued is dropped.
    void stop();
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    using Executor = boost::asio::any_io_executor;

    void post(std::function<void()> work);
    // Where code that speaks Asio (servers, timers, coroutines) runs its work.
    Executor executor();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace lattiscope::host

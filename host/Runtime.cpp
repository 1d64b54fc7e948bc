/*
 * Owns an Asio I/O context and the threads that run it. A work guard keeps each thread's run()
 * going while the queue is empty, so the threads wait for posted work until stop releases the
 * guard, halts the context and joins them.
 */
#include "host/Runtime.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <stdexcept>
#include <thread>
#include <vector>

namespace lattiscope::host {

namespace asio = boost::asio;

struct Runtime::Impl {
    asio::io_context io;
    // Without it, run() would return at once on an idle context and the threads would end before
    // anything is posted.
    asio::executor_work_guard<asio::io_context::executor_type> guard = asio::make_work_guard(io);
    std::vector<std::thread> threads;
};

Runtime::Runtime(int threads) : impl_(std::make_unique<Impl>()) {
    try {
        for (int i = 0; i < threads; ++i)
            impl_->threads.emplace_back([this] { impl_->io.run(); });
    } catch (const std::exception&) {
        // Threads already started sit in run(); stopping the context lets them return so they can
        // be joined before the error leaves.
        impl_->io.stop();
        for (auto& t : impl_->threads)
            t.join();
        throw std::runtime_error("Failed building the Runtime");
    }
}

Runtime::~Runtime() {
    stop();
}

void Runtime::stop() {
    impl_->guard.reset();
    impl_->io.stop();
    for (auto& t : impl_->threads)
        if (t.joinable()) t.join();
}

void Runtime::post(std::function<void()> work) {
    asio::post(impl_->io, std::move(work));
}

Runtime::Executor Runtime::executor() {
    return impl_->io.get_executor();
}

} // namespace lattiscope::host

#include "host/LocalListener.h"

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <chrono>

namespace lattiscope::host {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using namespace std::chrono_literals;

namespace {

std::string portProblem(uint16_t port, const boost::system::error_code& error) {
    std::string name = "Port " + std::to_string(port);
    if (error == asio::error::address_in_use) return name + " is in use";
    if (error == asio::error::access_denied) return name + " is not permitted";
    return name + " cannot be opened: " + error.message();
}

} // namespace

LocalListener::LocalListener(asio::any_io_executor executor)
    : executor_(executor), acceptor_(asio::make_strand(executor)) {}

std::variant<std::shared_ptr<LocalListener>, std::string>
LocalListener::open(asio::any_io_executor executor, uint16_t port) {
    auto listener = std::make_shared<LocalListener>(executor);
    tcp::acceptor& acceptor = listener->acceptor_;
    tcp::endpoint endpoint(asio::ip::address_v4::loopback(), port);
    boost::system::error_code error;
    acceptor.open(endpoint.protocol(), error);
    if (!error) acceptor.set_option(tcp::acceptor::reuse_address(true), error);
    if (!error) acceptor.bind(endpoint, error);
    if (!error) acceptor.listen(asio::socket_base::max_listen_connections, error);
    if (error) return portProblem(port, error);
    listener->port_ = acceptor.local_endpoint().port();
    return listener;
}

void LocalListener::start(OnConnection onConnection) {
    onConnection_ = std::move(onConnection);
    acceptNext();
}

void LocalListener::acceptNext() {
    std::lock_guard lock(mutex_);
    if (stopped_) return;
    acceptor_.async_accept(
        asio::make_strand(executor_),
        [self = shared_from_this()](boost::system::error_code error, tcp::socket socket) {
            if (error == asio::error::operation_aborted || self->stopped_) return;
            if (!error) {
                if (OnConnection handOn = self->handler()) handOn(std::move(socket));
                return self->acceptNext();
            }
            // Out of descriptors, say: wait a moment instead of spinning.
            auto pause = std::make_shared<asio::steady_timer>(self->acceptor_.get_executor(), 50ms);
            pause->async_wait([self, pause](boost::system::error_code) { self->acceptNext(); });
        });
}

LocalListener::OnConnection LocalListener::handler() {
    std::lock_guard lock(mutex_);
    return stopped_ ? OnConnection() : onConnection_;
}

void LocalListener::stop() {
    OnConnection released; // let go of after the lock: it may hold the listener's owner
    // Closed at once, under the lock that starts each accept: the port is free when this
    // returns, so a server started on it right after (a restart) can open it.
    std::lock_guard lock(mutex_);
    if (stopped_.exchange(true)) return;
    boost::system::error_code ignored;
    acceptor_.close(ignored);
    // The handler usually holds what owns this listener: keeping it would keep both forever.
    released = std::move(onConnection_);
}

} // namespace lattiscope::host

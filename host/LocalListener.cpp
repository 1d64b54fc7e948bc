#include "host/LocalListener.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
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

asio::awaitable<void> acceptAll(std::shared_ptr<LocalListener> listener, tcp::acceptor& acceptor,
                                asio::any_io_executor executor,
                                LocalListener::OnConnection onConnection) {
    constexpr auto kResult = asio::as_tuple(asio::use_awaitable);
    asio::steady_timer pause(acceptor.get_executor());
    while (!listener->stopped()) {
        auto [error, socket] = co_await acceptor.async_accept(asio::make_strand(executor), kResult);
        if (error == asio::error::operation_aborted || listener->stopped()) co_return;
        if (error) { // out of descriptors, say: wait a moment instead of spinning
            pause.expires_after(50ms);
            co_await pause.async_wait(kResult);
            continue;
        }
        onConnection(std::move(socket));
    }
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
    asio::co_spawn(acceptor_.get_executor(),
                   acceptAll(shared_from_this(), acceptor_, executor_, std::move(onConnection)),
                   asio::detached);
}

void LocalListener::stop() {
    if (stopped_.exchange(true)) return;
    asio::post(acceptor_.get_executor(), [self = shared_from_this()] {
        boost::system::error_code ignored;
        self->acceptor_.close(ignored);
    });
}

} // namespace lattiscope::host

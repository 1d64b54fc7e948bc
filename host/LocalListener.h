#pragma once

#include <atomic>
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <variant>

namespace lattiscope::host {

// A listening socket on 127.0.0.1 that hands each accepted connection on, each on its own
// strand: what the host's local servers and login listeners stand on.
class LocalListener : public std::enable_shared_from_this<LocalListener> {
public:
    using OnConnection = std::function<void(boost::asio::ip::tcp::socket)>;

    // Opens the port (0: any free one); gives why it cannot be opened instead ("Port 25000 is
    // in use").
    static std::variant<std::shared_ptr<LocalListener>, std::string>
    open(boost::asio::any_io_executor executor, uint16_t port);

    uint16_t port() const { return port_; }
    void start(OnConnection onConnection);
    // Closes the listening socket and lets go of the connection handler before it returns;
    // connections already handed on are their owners' to end.
    void stop();
    bool stopped() const { return stopped_; }

    explicit LocalListener(boost::asio::any_io_executor executor);

private:
    void acceptNext();
    // The connection handler, or none once stopped.
    OnConnection handler();

    boost::asio::any_io_executor executor_;
    boost::asio::ip::tcp::acceptor acceptor_;
    uint16_t port_ = 0;
    OnConnection onConnection_;
    std::mutex mutex_; // held to start an accept and to close, never across a wait
    std::atomic<bool> stopped_{false};
};

} // namespace lattiscope::host

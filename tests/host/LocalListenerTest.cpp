#include "host/LocalListener.h"

#include "EventLoop.h"
#include "host/Runtime.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

using namespace lattiscope;
using namespace lattiscope::testing;
namespace asio = boost::asio;
using tcp = asio::ip::tcp;

// A listener's handler usually holds the server that owns the listener: stopping lets go of
// it, or the two would keep each other alive forever.
TEST(LocalListenerTest, StoppingLetsGoOfTheConnectionHandler) {
    host::Runtime runtime{2};
    for (bool connectFirst : {false, true}) {
        SCOPED_TRACE(connectFirst ? "after a connection" : "before any connection");
        auto opened = host::LocalListener::open(runtime.executor(), 0);
        auto listener = std::get<std::shared_ptr<host::LocalListener>>(opened);
        auto owner = std::make_shared<std::atomic<int>>(0); // what the handler holds
        listener->start([owner](tcp::socket) { ++*owner; });
        if (connectFirst) {
            asio::io_context io;
            tcp::socket client(io);
            client.connect({asio::ip::address_v4::loopback(), listener->port()});
            ASSERT_TRUE(waitFor([&] { return *owner == 1; }));
        }
        listener->stop();
        // A connection being handed on holds a copy until it is, on a host thread.
        EXPECT_TRUE(waitFor([&] { return owner.use_count() == 1; }));
    }
}

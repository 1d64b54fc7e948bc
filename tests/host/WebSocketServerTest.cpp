#include "BridgeOutcome.h"
#include "EventLoop.h"
#include "LoopbackHttp.h"
#include "apps/common/InProcessTransport.h"
#include "host/Procedures.h"

#include <QWebSocket>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/serialize.hpp>
#include <gtest/gtest.h>
#include <memory>

using namespace lattiscope;
using namespace lattiscope::testing;
namespace asio = boost::asio;
namespace json = boost::json;
using tcp = asio::ip::tcp;

namespace {

// A client as a browser source would be: connects, reads everything, sends texts.
struct Client {
    QWebSocket socket;
    std::vector<QString> texts;

    explicit Client(uint16_t port, const QString& path = "/") {
        QObject::connect(&socket, &QWebSocket::textMessageReceived,
                         [this](const QString& text) { texts.push_back(text); });
        socket.open(QUrl(QString("ws://127.0.0.1:%1%2").arg(port).arg(path)));
    }
    bool open() {
        return waitFor([&] { return socket.state() == QAbstractSocket::ConnectedState; });
    }
    bool closed() {
        return waitFor([&] { return socket.state() == QAbstractSocket::UnconnectedState; });
    }
};

struct WebSocketServerTest : ::testing::Test {
    host::Runtime runtime{2};
    host::HostServer server{runtime};
    std::shared_ptr<host::CtxInner> context = std::make_shared<host::CtxInner>();
    InProcessTransport transport{server};
    uint16_t port = freeLoopbackPort();
    std::vector<std::string> messages; // what the subscription delivered, as JSON text
    QString failure;

    WebSocketServerTest() { host::registerProcedures(server, context); }
    ~WebSocketServerTest() override { runtime.stop(); }

    Subscription start(json::value on) {
        return transport.client().subscribe(
            "websocket.server", on,
            [this](const json::value& data) { messages.push_back(json::serialize(data)); },
            [this](const QString& message) { failure = message; });
    }
    // Starts the server on the test's port and waits until it takes connections.
    Subscription start() {
        Subscription running = start(port);
        EXPECT_TRUE(waitFor([&] {
            asio::io_context io;
            tcp::socket probe(io);
            boost::system::error_code refused;
            probe.connect({asio::ip::address_v4::loopback(), port}, refused);
            return !refused;
        }));
        return running;
    }

    bool delivered(const std::vector<std::string>& expected) {
        bool ok = waitFor([&] { return messages.size() >= expected.size(); });
        EXPECT_EQ(messages, expected);
        messages.clear();
        return ok;
    }
    void send(json::value client, const char* data, uint16_t to = 0) {
        Outcome out;
        settle(transport.client().mutation(
                   "websocket.send",
                   json::object{{"port", to ? to : port}, {"client", client}, {"data", data}}),
               out);
        ASSERT_TRUE(waitFor([&] { return out.done; }));
        EXPECT_TRUE(out.value.is_null()) << out.error.toStdString();
    }
};

} // namespace

TEST_F(WebSocketServerTest, ClientsGetIdsInOrderAndTextsBothWays) {
    Subscription server = start();
    Client first(port);
    ASSERT_TRUE(first.open());
    ASSERT_TRUE(delivered({R"([0,"Connected"])"}));
    Client second(port);
    ASSERT_TRUE(second.open());
    ASSERT_TRUE(delivered({R"([1,"Connected"])"}));

    first.socket.sendBinaryMessage("ignored"); // binary frames are not for graphs
    first.socket.sendTextMessage("hi");
    second.socket.sendTextMessage("hello");
    ASSERT_TRUE(waitFor([&] { return messages.size() == 2; }));
    std::sort(messages.begin(), messages.end());
    EXPECT_TRUE(delivered({R"([0,{"Text":"hi"}])", R"([1,{"Text":"hello"}])"}));

    send(1, "to one");
    send(nullptr, "to all");
    send(7, "to nobody");
    send(nullptr, "no server here", freeLoopbackPort());
    ASSERT_TRUE(waitFor([&] { return second.texts.size() == 2 && first.texts.size() == 1; }));
    EXPECT_EQ(second.texts, (std::vector<QString>{"to one", "to all"}));
    EXPECT_EQ(first.texts, (std::vector<QString>{"to all"}));
}

// Ids are freed when a client leaves, so a server that runs for a whole stream never runs out
// of them however many times a browser source reloads.
TEST_F(WebSocketServerTest, IdsAreReusedAcrossManyConnections) {
    Subscription server = start();
    Client staying(port);
    ASSERT_TRUE(staying.open());
    ASSERT_TRUE(delivered({R"([0,"Connected"])"}));
    for (int cycle = 0; cycle < 300; ++cycle) {
        Client passing(port);
        ASSERT_TRUE(passing.open()) << "cycle " << cycle;
        passing.socket.close();
        ASSERT_TRUE(delivered({R"([1,"Connected"])", R"([1,"Disconnected"])"}))
            << "cycle " << cycle;
    }
}

TEST_F(WebSocketServerTest, StoppingClosesEveryClientWithoutDisconnectedAndFreesThePort) {
    std::optional<Subscription> server = start();
    Client a(port), b(port);
    ASSERT_TRUE(a.open() && b.open());
    ASSERT_TRUE(waitFor([&] { return messages.size() == 2; }));
    messages.clear();

    server.reset();
    EXPECT_TRUE(a.closed());
    EXPECT_TRUE(b.closed());
    send(nullptr, "after the end"); // the port's clients went with the server
    QCoreApplication::processEvents();
    EXPECT_TRUE(messages.empty());

    // A new server on the same port starts over with id 0.
    server = start();
    Client again(port);
    ASSERT_TRUE(again.open());
    EXPECT_TRUE(delivered({R"([0,"Connected"])"}));
}

// A client that stops reading fills its own queue; the texts for it wait outside every table
// lock, so a second client still gets every text, in order.
TEST_F(WebSocketServerTest, AClientThatNeverReadsHoldsUpNobodyElse) {
    Subscription server = start();
    asio::io_context io;
    tcp::socket stuck(io);
    stuck.connect({asio::ip::address_v4::loopback(), port});
    asio::write(stuck, asio::buffer(std::string("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                                                "Upgrade: websocket\r\nConnection: Upgrade\r\n"
                                                "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                                                "Sec-WebSocket-Version: 13\r\n\r\n")));
    ASSERT_TRUE(delivered({R"([0,"Connected"])"}));
    Client reader(port);
    ASSERT_TRUE(reader.open());
    ASSERT_TRUE(delivered({R"([1,"Connected"])"}));

    const std::string big(100 * 1024, 'x'); // 200 of these overflow any socket buffer
    for (int i = 0; i < 200; ++i)
        send(nullptr, (std::to_string(i) + big).c_str());
    ASSERT_TRUE(waitFor([&] { return reader.texts.size() == 200; }, 20000));
    for (int i = 0; i < 200; ++i)
        ASSERT_TRUE(reader.texts[size_t(i)].startsWith(QString::number(i) + "x")) << i;
}

TEST_F(WebSocketServerTest, RequestsThatAreNotUpgradesGetHttpErrors) {
    Subscription server = start();
    struct Case {
        const char* request;
        const char* status;
    };
    const Case cases[] = {
        {"GET /other HTTP/1.1\r\nHost: x\r\n\r\n", "HTTP/1.1 404 Not Found"},
        {"GET / HTTP/1.1\r\nHost: x\r\n\r\n", "HTTP/1.1 426 Upgrade Required"},
        {"POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n\r\n",
         "HTTP/1.1 405 Method Not Allowed"},
        {"GET / HTTP/1.1\r\nHost: x\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
         "Sec-WebSocket-Version: 13\r\n\r\n", // no key
         "HTTP/1.1 400 Bad Request"},
        {"not http at all\r\n\r\n", "HTTP/1.1 400 Bad Request"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(statusLine(httpExchange(port, c.request)), c.status) << c.request;
    EXPECT_TRUE(messages.empty()); // nobody connected
}

TEST_F(WebSocketServerTest, APortThatCannotBeOpenedIsReported) {
    asio::io_context io;
    tcp::acceptor taken(io, {asio::ip::address_v4::loopback(), 0});
    uint16_t busy = taken.local_endpoint().port();
    Subscription server = start(busy);
    ASSERT_TRUE(waitFor([&] { return !failure.isEmpty(); }));
    EXPECT_EQ(failure, QString("Port %1 is in use").arg(busy));

    failure.clear();
    Subscription notAPort = start(70000);
    ASSERT_TRUE(waitFor([&] { return !failure.isEmpty(); }));
    EXPECT_EQ(failure, "error deserializing procedure arguments");
}

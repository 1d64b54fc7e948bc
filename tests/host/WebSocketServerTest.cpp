#include "BridgeOutcome.h"
#include "EventLoop.h"
#include "LoopbackHttp.h"
#include "apps/common/InProcessTransport.h"
#include "host/Procedures.h"

#include <QWebSocket>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/serialize.hpp>
#include <chrono>
#include <gtest/gtest.h>
#include <memory>
#include <thread>

using namespace lattiscope;
using namespace lattiscope::testing;
namespace asio = boost::asio;
namespace json = boost::json;
namespace websocket = boost::beast::websocket;
using tcp = asio::ip::tcp;
using namespace std::string_literals;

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

// An upgrade request as it comes over the wire, from a browser page when it names an origin.
std::string upgradeRequest(const char* origin = nullptr) {
    std::string request = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                          "Upgrade: websocket\r\nConnection: Upgrade\r\n"
                          "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                          "Sec-WebSocket-Version: 13\r\n";
    if (origin) request += std::string("Origin: ") + origin + "\r\n";
    return request + "\r\n";
}

// Sends the upgrade and gives the status line of its answer.
std::string upgradeStatus(uint16_t port, const char* origin) {
    asio::io_context io;
    tcp::socket socket(io);
    socket.connect({asio::ip::address_v4::loopback(), port});
    asio::write(socket, asio::buffer(upgradeRequest(origin)));
    std::string answer;
    boost::system::error_code ended;
    asio::read_until(socket, asio::dynamic_buffer(answer), "\r\n\r\n", ended);
    return statusLine(answer);
}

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
    // Starts the server on the test's port and waits until it takes connections; `input` is
    // what the server is started with, the bare port unless given.
    Subscription start() { return startListening(port); }
    Subscription startListening(json::value input) {
        Subscription running = start(std::move(input));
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
    asio::write(stuck, asio::buffer(upgradeRequest()));
    ASSERT_TRUE(delivered({R"([0,"Connected"])"}));
    Client reader(port);
    ASSERT_TRUE(reader.open());
    ASSERT_TRUE(delivered({R"([1,"Connected"])"}));

    // 60 of these fill the stuck client's socket buffers, yet stay below what may wait for one
    // client before it is dropped, so the reader is never dropped while it falls behind.
    const std::string big(100 * 1024, 'x');
    for (int i = 0; i < 60; ++i)
        send(nullptr, (std::to_string(i) + big).c_str());
    ASSERT_TRUE(waitFor([&] { return reader.texts.size() == 60; }, 20000));
    for (int i = 0; i < 60; ++i)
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

// A page open in the streamer's browser must not drive the servers; native programs, pages
// from disk, overlays served from this machine and the origins the user added may. "null" is
// what any site's sandboxed frame sends: it gets in only when the user listed it.
TEST_F(WebSocketServerTest, WebPagesConnectOnlyFromThisMachineOrWhenTheUserAllowedThem) {
    Subscription server =
        startListening(json::object{{"port", port}, {"origins", {"https://Overlay.example/"}}});
    constexpr const char* kSwitching = "HTTP/1.1 101 Switching Protocols";
    constexpr const char* kForbidden = "HTTP/1.1 403 Forbidden";
    struct Case {
        const char* origin;
        const char* status;
    };
    const Case cases[] = {
        {nullptr, kSwitching}, // a native program
        {"null", kForbidden},
        {"NULL", kForbidden},
        {"file://", kSwitching},
        {"http://localhost:8080", kSwitching},
        {"https://LOCALHOST", kSwitching},
        {"http://127.0.0.1:3000", kSwitching},
        {"http://[::1]:8080", kSwitching},
        {"https://[::1]", kSwitching},
        {"http://[::1].evil.example", kForbidden},
        {"http://[::1]:80@evil.example", kForbidden},
        {"http://[::2]:8080", kForbidden},
        {"http://localhost:", kForbidden},
        {"https://overlay.example", kSwitching}, // the user allowed it
        {"https://evil.example", kForbidden},
        {"http://localhost.evil.example", kForbidden},
        {"http://127.0.0.1.evil.example", kForbidden},
        {"http://localhost:80@evil.example", kForbidden},
        {"https://overlay.example.evil", kForbidden},
        {"chrome-extension://abc", kForbidden},
        {"", kForbidden},
    };
    int accepted = 0;
    for (const auto& c : cases) {
        EXPECT_EQ(upgradeStatus(port, c.origin), c.status) << (c.origin ? c.origin : "no origin");
        if (c.status == kSwitching) ++accepted;
    }
    // Refused pages never reached the graphs.
    auto count = [&](const char* kind) {
        return std::count_if(messages.begin(), messages.end(),
                             [&](const std::string& m) { return m.ends_with(kind); });
    };
    ASSERT_TRUE(waitFor([&] { return count(R"(,"Disconnected"])") == accepted; }));
    EXPECT_EQ(count(R"(,"Connected"])"), accepted);
}

// Without origins of its own a server lets in only this machine's pages.
TEST_F(WebSocketServerTest, AServerWithoutAllowedOriginsRefusesEveryOtherPage) {
    Subscription server = start();
    EXPECT_EQ(upgradeStatus(port, "https://overlay.example"), "HTTP/1.1 403 Forbidden");
    EXPECT_EQ(upgradeStatus(port, "null"), "HTTP/1.1 403 Forbidden");
    EXPECT_EQ(upgradeStatus(port, "http://localhost"), "HTTP/1.1 101 Switching Protocols");
}

// A user who keeps an overlay on disk may list "null"; only that server lets such pages in.
TEST_F(WebSocketServerTest, NullGetsInOnlyWhereTheUserListedIt) {
    Subscription listed = startListening(json::object{{"port", port}, {"origins", {"null"}}});
    EXPECT_EQ(upgradeStatus(port, "null"), "HTTP/1.1 101 Switching Protocols");
    EXPECT_EQ(upgradeStatus(port, "https://evil.example"), "HTTP/1.1 403 Forbidden");
    const uint16_t other = port = freeLoopbackPort();
    Subscription unlisted = start();
    EXPECT_EQ(upgradeStatus(other, "null"), "HTTP/1.1 403 Forbidden");
}

// A client that sends faster than graphs run is read no faster than the interface takes its
// texts: what waits on the interface's thread stays within the server's events in flight,
// and nothing is lost.
TEST_F(WebSocketServerTest, AFloodingClientIsReadOnlyAsFastAsTheInterfaceTakesItsTexts) {
    Subscription server = start();
    constexpr int kTexts = 1000;
    std::thread flooder([port = port] {
        asio::io_context io;
        websocket::stream<tcp::socket> socket(io);
        socket.next_layer().connect({asio::ip::address_v4::loopback(), port});
        socket.handshake("127.0.0.1", "/");
        for (int i = 0; i < kTexts; ++i) // small enough for the socket buffers: never blocks
            socket.write(asio::buffer(std::to_string(i)));
        socket.next_layer().shutdown(tcp::socket::shutdown_send);
        boost::beast::flat_buffer rest;
        boost::system::error_code closed;
        socket.read(rest, closed); // until the server drops the connection
    });
    // The interface is busy meanwhile: nothing it was sent is handled. The pause gives a
    // server without limit the time to read all of it.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    QCoreApplication::processEvents(); // takes only what was queued before it began
    EXPECT_LE(messages.size(), 16u);

    ASSERT_TRUE(waitFor([&] { return messages.size() >= kTexts + 2; }));
    flooder.join();
    ASSERT_EQ(messages.size(), size_t(kTexts + 2));
    EXPECT_EQ(messages.front(), R"([0,"Connected"])");
    for (int i = 0; i < kTexts; ++i)
        ASSERT_EQ(messages[size_t(i) + 1], R"([0,{"Text":")" + std::to_string(i) + R"("}])");
    EXPECT_EQ(messages.back(), R"([0,"Disconnected"])");
}

// A client that never reads is dropped once too much waits for it, not only by the idle drop
// (which a client that keeps sending never meets), and the graphs hear it left.
TEST_F(WebSocketServerTest, AClientThatNeverReadsIsDroppedOnceTooMuchWaitsForIt) {
    Subscription server = start();
    asio::io_context io;
    tcp::socket stuck(io);
    stuck.connect({asio::ip::address_v4::loopback(), port});
    asio::write(stuck, asio::buffer(upgradeRequest()));
    ASSERT_TRUE(delivered({R"([0,"Connected"])"}));

    const std::string mebibyte(1 << 20, 'x');
    for (int sent = 0; sent < 256 && messages.empty(); ++sent)
        send(0, mebibyte.c_str());
    EXPECT_TRUE(delivered({R"([0,"Disconnected"])"}));
}

// A client whose text passes 1 MiB is closed as too big and its text never reaches a graph;
// a text of exactly 1 MiB does, and the other clients stay.
TEST_F(WebSocketServerTest, AClientSendingMoreThanTheMessageLimitIsClosedAlone) {
    Subscription server = start();
    Client staying(port);
    ASSERT_TRUE(staying.open());
    ASSERT_TRUE(delivered({R"([0,"Connected"])"}));
    Client sender(port);
    ASSERT_TRUE(sender.open());
    ASSERT_TRUE(delivered({R"([1,"Connected"])"}));

    const QString limit(1 << 20, 'x');
    sender.socket.sendTextMessage(limit);
    ASSERT_TRUE(waitFor([&] { return messages.size() == 1; }));
    EXPECT_EQ(messages.front().size(), size_t(limit.size()) + R"([1,{"Text":""}])"s.size());
    messages.clear();

    sender.socket.sendTextMessage(limit + "x");
    ASSERT_TRUE(sender.closed());
    EXPECT_EQ(sender.socket.closeCode(), QWebSocketProtocol::CloseCodeTooMuchData);
    EXPECT_TRUE(delivered({R"([1,"Disconnected"])"}));
    staying.socket.sendTextMessage("still here");
    EXPECT_TRUE(delivered({R"([0,{"Text":"still here"}])"}));
}

// A server takes 64 clients; one more is closed at once with the reason, the others go on,
// and once one leaves another gets in.
TEST_F(WebSocketServerTest, TheClientPastTheCapIsTurnedAwayWithAReason) {
    Subscription server = start();
    std::vector<std::unique_ptr<Client>> clients;
    for (int i = 0; i < 64; ++i) {
        clients.push_back(std::make_unique<Client>(port));
        ASSERT_TRUE(clients.back()->open()) << i;
    }
    ASSERT_TRUE(waitFor([&] { return messages.size() == 64; }));
    messages.clear();

    Client extra(port);
    ASSERT_TRUE(waitFor([&] { return !extra.socket.closeReason().isEmpty(); }));
    EXPECT_EQ(extra.socket.closeCode(), QWebSocketProtocol::CloseCodePolicyViolated);
    EXPECT_EQ(extra.socket.closeReason(), "too many clients: 64 are connected");
    clients.back()->socket.sendTextMessage("the last one in");
    EXPECT_TRUE(delivered({R"([63,{"Text":"the last one in"}])"}));

    clients.front()->socket.close();
    ASSERT_TRUE(delivered({R"([0,"Disconnected"])"}));
    Client next(port);
    ASSERT_TRUE(next.open());
    EXPECT_TRUE(delivered({R"([0,"Connected"])"}));
}

#include "LoopbackHttp.h"
#include "NodeHarness.h"
#include "RealBrowserFixture.h"
#include "TestHttpServer.h"
#include "apps/common/EmbeddedHost.h"
#include "core/services/KeyValueStore.h"
#include "packages/websocketServer/websocketServer.h"

#include <QFile>
#include <QTcpSocket>
#include <QTemporaryDir>

using namespace lattiscope;
using namespace lattiscope::testing;

namespace {

// An overlay as a browser source shows it: it connects to the program's WebSocket server on
// the port in its address and keeps what graphs send it.
constexpr const char* kOverlayPage = R"(<!doctype html>
<title>Overlay</title>
<script>
const texts = [];
const socket = new WebSocket(
    'ws://127.0.0.1:' + new URLSearchParams(location.search).get('port') + '/');
socket.onmessage = message => texts.push(message.data);
const connected = new Promise(done => {
  socket.onopen = () => done('open');
  socket.onclose = closed => done('closed ' + closed.code);
});
// The texts received, once there are this many.
function received(count) {
  return new Promise(done => (function check() {
    texts.length >= count ? done(texts) : setTimeout(check, 10);
  })());
}
</script>)";

// A page of any site holding a sandboxed frame that connects as the overlay does: the frame's
// origin is "null", the same a page opened from disk has. It tells the page how it went.
constexpr const char* kSandboxedPage = R"(<!doctype html>
<title>Sandboxed</title>
<script>
const connected = new Promise(done => addEventListener('message', message => done(message.data)));
const port = new URLSearchParams(location.search).get('port');
const frame = document.createElement('iframe');
frame.sandbox = 'allow-scripts';
frame.srcdoc = `<script>
const socket = new WebSocket('ws://127.0.0.1:${port}/');
socket.onopen = () => parent.postMessage('open', '*');
socket.onclose = closed => parent.postMessage('closed ' + closed.code, '*');
</scr` + `ipt>`;
document.documentElement.appendChild(frame);
</script>)";

// The WebSocket Server package through the real host in this process, with a real store, and
// overlay pages in a real browser.
struct RealBrowserWebSocketTest : NodeHarness {
    TestHttpServer pages{
        [](const TestHttpServer::Exchange& e) -> std::optional<TestHttpServer::Reply> {
            if (e.target.starts_with("/sandboxed"))
                return TestHttpServer::Reply{200, kSandboxedPage, "text/html"};
            if (!e.target.starts_with("/overlay")) return std::nullopt;
            return TestHttpServer::Reply{200, kOverlayPage, "text/html"};
        }};
    QTemporaryDir folder;
    KeyValueStore store{folder.path()};
    EmbeddedHost host;
    PackageEnvironment environment{0, &store, &host.bridge(), nullptr, {}};

    void SetUp() override {
        if (!sharedBrowser().failure().isEmpty())
            GTEST_SKIP() << sharedBrowser().failure().toStdString();
    }
    QString site(const char* pattern) {
        return QString(pattern).arg(QUrl(QString::fromStdString(pages.url(""))).port());
    }
};

} // namespace

TEST_F(RealBrowserWebSocketTest, PagesOfThisMachineAndAllowedSitesConnectAndHearGraphs) {
    // The user allowed one site besides this machine's pages in an earlier session.
    uint16_t port = freeLoopbackPort();
    store.set("wsPorts", QString("[%1]").arg(port));
    store.set("wsOrigins",
              QString(R"({"%1":["%2"]})").arg(port).arg(site("http://overlay.test:%1")));
    auto& servers = static_cast<WebSocketServerPackage&>(
        use([&](Core&) { return createWebSocketServerPackage(environment); }));
    ASSERT_TRUE(waitFor([&] {
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, port);
        return probe.waitForConnected(100);
    })) << "the server did not open its port";
    // Every text a client sends, a graph sends to all clients.
    Node* event = add("WSS Event");
    Node* emit = add("WSS Emit");
    link(event, "exec", emit, "exec");
    link(event, "port", emit, "port");
    link(event, "data", emit, "data");

    // An overlay the user keeps on disk, opened as a file.
    QFile file(folder.filePath("overlay.html"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write(kOverlayPage) > 0);
    file.close();
    struct Overlay {
        QString page;
        const char* connection;
    };
    const QString fromDisk = QUrl::fromLocalFile(file.fileName()).toString();
    const Overlay overlays[] = {
        {site("http://localhost:%1/overlay"), R"("open")"},
        {site("http://127.0.0.1:%1/overlay"), R"("open")"},
        {site("http://overlay.test:%1/overlay"), R"("open")"},
        // Refused, with no handshake: another site, and the "null" origin of a page from disk
        // or of any site's sandboxed frame, which the user has not listed.
        {site("http://elsewhere.test:%1/overlay"), R"("closed 1006")"},
        {fromDisk, R"("closed 1006")"},
        {site("http://elsewhere.test:%1/sandboxed"), R"("closed 1006")"},
    };
    std::vector<std::unique_ptr<RealBrowser::Page>> listening;
    for (const Overlay& overlay : overlays) {
        SCOPED_TRACE(overlay.page.toStdString());
        auto page = openPage(QUrl(overlay.page + QString("?port=%1").arg(port)));
        ASSERT_TRUE(page);
        EXPECT_EQ(page->evaluate("connected"), overlay.connection);
        if (page->evaluate("socket.readyState") == "1") listening.push_back(std::move(page));
    }
    const size_t open = listening.size();
    ASSERT_TRUE(waitFor([&] { return servers.websockets().front().connections.size() == open; }));

    listening.front()->evaluate("socket.send('hello overlays')");
    for (auto& page : listening)
        EXPECT_EQ(page->evaluate("received(1)"), R"(["hello overlays"])");

    // Closing the tabs ends their connections.
    listening.clear();
    EXPECT_TRUE(waitFor([&] { return servers.websockets().front().connections.empty(); }));

    // Once the user lists "null", the page from disk connects, and so does a sandboxed frame:
    // the panel warns of that.
    servers.allowOrigins(port, {site("http://overlay.test:%1"), "null"});
    // The server starts again with the new list: a page may come before it listens.
    for (const QString& page : {fromDisk, site("http://elsewhere.test:%1/sandboxed")})
        EXPECT_TRUE(waitFor([&] {
            auto opened = openPage(QUrl(page + QString("?port=%1").arg(port)));
            return opened && opened->evaluate("connected") == R"("open")";
        })) << page.toStdString();
}

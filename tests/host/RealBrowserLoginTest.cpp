#include "EventLoop.h"
#include "LoopbackHttp.h"
#include "RealBrowserFixture.h"
#include "TestHttpServer.h"
#include "apps/common/EmbeddedHost.h"
#include "apps/desktop/AccountArea.h"
#include "apps/desktop/LoginDialog.h"
#include "core/services/KeyValueStore.h"
#include "packages/kit/AccountClient.h"
#include "packages/kit/SecretStore.h"
#include "packages/kit/ServiceAddresses.h"

#include <QPushButton>
#include <QStackedWidget>
#include <QTemporaryDir>

using namespace lattiscope;
using namespace lattiscope::testing;

namespace {

// The account service's page as a browser gets it. Opened with "promptLogin", it finds the
// desktop program on its account-token port and hands it the signed-in user's token with the
// login's one-time value it was opened with ("state"), as the real page does (JSON, so the browser
// asks first with a preflight; with credentials, so the answer must name the page's origin). Each
// step reports what the browser let the page see: the answer's status, "blocked", or "sent unread"
// for a request made without asking.
constexpr const char* kAccountPage = R"(<!doctype html>
<title>Lattiscope Web</title>
<script>
const desktop = 'http://127.0.0.1:%1';
const token = '%2';
const params = new URLSearchParams(location.search);
const state = encodeURIComponent(params.get('state') ?? '');
const outcome = request => request.then(
    answer => answer.type === 'opaque' ? 'sent unread' : String(answer.status), () => 'blocked');
function findDesktop() { return outcome(fetch(desktop + '/')); }
function postSession(mode = 'cors') {
  return outcome(fetch(desktop + '/session?state=' + state, {method: 'POST', mode,
      credentials: 'include',
      headers: {'Content-Type': 'application/json'}, body: JSON.stringify(token)}));
}
const handover = params.has('promptLogin')
    ? (async () => [await findDesktop(), await postSession()])() : Promise.resolve([]);
</script>)";

struct AccountSite {
    // The account service's address as configured and another site's: %1 is the account
    // service's port, %2 another local server's.
    const char* address;
    const char* elsewhere;
};

void PrintTo(const AccountSite& site, std::ostream* out) {
    *out << site.address << " and " << site.elsewhere;
}

// The login dialog of the header's account area, the real host's listener behind it, and the
// account service's page in a real browser. Pages of the account site hand over the user's
// token; the same page from any other site offers another one, which must never be taken.
struct RealBrowserLoginTest : ::testing::TestWithParam<AccountSite> {
    std::string accountHost; // host:port, as the browser names the account site
    TestHttpServer::Routes routes =
        [this](const TestHttpServer::Exchange& e) -> std::optional<TestHttpServer::Reply> {
        if (e.target.ends_with("/api/user")) {
            bool known = e.header("authorization") == "Bearer good-token";
            return TestHttpServer::Reply{200, known ? R"({"id":"1","email":"streamer@example.com"})"
                                                    : "null"};
        }
        bool ours = e.header("host") == accountHost;
        QString page =
            QString(kAccountPage).arg(tokenPort).arg(ours ? "good-token" : "stolen-token");
        return TestHttpServer::Reply{200, page.toStdString(), "text/html"};
    };
    TestHttpServer service{routes};
    TestHttpServer otherServer{routes};
    uint16_t tokenPort = freeLoopbackPort();
    QTemporaryDir folder;
    KeyValueStore store{folder.path()};
    SecretStore secrets{std::make_unique<StoreSecretBackend>(&store), nullptr};
    EmbeddedHost host{{.accountTokenPort = tokenPort}};
    std::unique_ptr<AccountClient> account;
    QWidget window;
    std::vector<QUrl> opened;

    QString site(const char* pattern) {
        auto port = [](const TestHttpServer& server) {
            return QString::number(QUrl(QString::fromStdString(server.url(""))).port());
        };
        return QString(pattern).replace("%1", port(service)).replace("%2", port(otherServer));
    }

    void SetUp() override {
        if (!sharedBrowser().failure().isEmpty())
            GTEST_SKIP() << sharedBrowser().failure().toStdString();
        // Read as the program reads it at start.
        qputenv(ServiceAddresses::variableName(Service::Account),
                site(GetParam().address).toUtf8());
        QString address = ServiceAddresses::fromEnvironment()[Service::Account];
        qunsetenv(ServiceAddresses::variableName(Service::Account));
        QUrl url(address);
        accountHost = QString("%1:%2").arg(url.host()).arg(url.port()).toStdString();
        account = std::make_unique<AccountClient>(host.fetch(), &host.bridge(), &secrets, address);
    }
};

QWidget* shown(AccountArea& area) {
    return area.findChild<QStackedWidget*>()->currentWidget();
}

} // namespace

TEST_P(RealBrowserLoginTest, OnlyTheAccountSiteHandsOverTheToken) {
    AccountArea area(*account, host.bridge(), &window);
    area.openUrl = [this](const QUrl& url) { opened.push_back(url); };
    area.notify = [](const QString&) {};
    ASSERT_TRUE(waitFor([&] { return shown(area)->objectName() == "account-login"; }));
    area.logIn();
    LoginDialog* dialog = area.loginDialog();
    ASSERT_TRUE(dialog);

    // Another site tries first: were any of its requests taken, its token would be the one
    // the program keeps. Answers the browser hides are still answers the listener gave.
    auto elsewhere = openPage(QUrl(site(GetParam().elsewhere) + "/?promptLogin=true"));
    ASSERT_TRUE(elsewhere);
    EXPECT_EQ(elsewhere->evaluate("handover"), R"(["blocked","blocked"])");
    EXPECT_EQ(elsewhere->evaluate("postSession('no-cors')"), R"("sent unread")");
    EXPECT_EQ(dialog->status().toStdString(), "Waiting for authentication from Lattiscope Web");

    // The user opens the account site from the dialog; its page hands the token over.
    dialog->findChild<QPushButton*>()->click();
    ASSERT_EQ(opened.size(), 1u);
    auto accountPage = openPage(opened[0]);
    ASSERT_TRUE(accountPage);
    EXPECT_EQ(accountPage->evaluate("handover"), R"(["200","200"])");
    ASSERT_TRUE(waitFor([&] { return shown(area)->objectName() == "account-avatar"; }));
    EXPECT_EQ(account->token().value_or("(none)").toStdString(), "good-token");
    EXPECT_FALSE(dialog->isVisible());
}

// The address as a user or self-hoster may write it (the browser names the site in lower case
// and without its path), and other sites as the browser tells them apart: by name, even for
// the same machine, and by port.
INSTANTIATE_TEST_SUITE_P(
    Addresses, RealBrowserLoginTest,
    ::testing::Values(AccountSite{"http://127.0.0.1:%1", "http://elsewhere.test:%1"},
                      AccountSite{"http://127.0.0.1:%1", "http://localhost:%1"},
                      AccountSite{"http://LocalHost:%1/web/", "http://127.0.0.1:%1"},
                      AccountSite{"http://127.0.0.1:%1", "http://127.0.0.1:%2"}));

#include "apps/desktop/AccountArea.h"

#include "EventLoop.h"
#include "LoopbackHttp.h"
#include "TestHttpServer.h"
#include "apps/common/EmbeddedHost.h"
#include "apps/desktop/LoginDialog.h"
#include "core/services/KeyValueStore.h"
#include "editor/layout/ApplicationStyle.h"
#include "packages/kit/AccountClient.h"
#include "packages/kit/SecretStore.h"

#include <QApplication>
#include <QFontMetrics>
#include <QMenu>
#include <QPushButton>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QToolButton>
#include <QUrlQuery>
#include <gtest/gtest.h>

using namespace lattiscope;
using namespace lattiscope::testing;

namespace {

// The header's account area against a stand-in account service and the real host; the test
// plays the account service's page that posts the token.
struct AccountAreaTest : ::testing::Test {
    TestHttpServer service{
        [](const TestHttpServer::Exchange& e) -> std::optional<TestHttpServer::Reply> {
            if (e.target != "/api/user") return std::nullopt;
            bool known = e.header("authorization") == "Bearer good-token";
            return TestHttpServer::Reply{200, known ? R"({"id":"1","email":"streamer@example.com"})"
                                                    : "null"};
        }};
    QTemporaryDir folder;
    KeyValueStore store{folder.path()};
    SecretStore secrets{std::make_unique<StoreSecretBackend>(&store), nullptr};
    uint16_t tokenPort = freeLoopbackPort();
    EmbeddedHost host{{.accountTokenPort = tokenPort}};
    AccountClient account{host.fetch(), &host.bridge(), &secrets,
                          QString::fromStdString(service.url(""))};
    QWidget window;
    QStringList notes;
    std::vector<QUrl> opened;

    std::unique_ptr<AccountArea> makeArea() {
        auto area = std::make_unique<AccountArea>(account, host.bridge(), &window);
        area->notify = [this](const QString& text) { notes << text; };
        area->openUrl = [this](const QUrl& url) { opened.push_back(url); };
        return area;
    }
    QWidget* shown(AccountArea& area) { return area.findChild<QStackedWidget*>()->currentWidget(); }
    // Posts as the page opened with `state` does.
    std::string postToken(const std::string& token, const QString& state) {
        std::string body = "\"" + token + "\"";
        return statusLine(httpExchange(
            tokenPort,
            "POST /session?state=" + state.toStdString() +
                " HTTP/1.1\r\nHost: 127.0.0.1\r\nOrigin: " + account.origin().toStdString() +
                "\r\nContent-Type: application/json\r\nContent-Length: " +
                std::to_string(body.size()) + "\r\n\r\n" + body));
    }
};

} // namespace

TEST_F(AccountAreaTest, LoggingInThroughTheBrowserAndOut) {
    auto area = makeArea();
    ASSERT_TRUE(waitFor([&] { return shown(*area)->objectName() == "account-login"; }));

    area->logIn();
    LoginDialog* dialog = area->loginDialog();
    ASSERT_TRUE(dialog && dialog->isVisible());
    EXPECT_EQ(dialog->windowTitle(), "Browser Log In");
    EXPECT_EQ(dialog->status(), "Waiting for authentication from Lattiscope Web");
    dialog->findChild<QPushButton*>()->click();
    ASSERT_EQ(opened.size(), 1u);
    const QUrlQuery query(opened[0]);
    EXPECT_EQ(opened[0].toString(QUrl::RemoveQuery), account.baseAddress());
    EXPECT_EQ(query.queryItemValue("promptLogin"), "true");
    const QString state = query.queryItemValue("state");
    EXPECT_EQ(state.size(), 32) << "a one-time value of 128 bits";

    // Only the page opened for this login, which carries its value, is listened to.
    ASSERT_TRUE(waitFor([&] { return postToken("page-token", "") == "HTTP/1.1 400 Bad Request"; }));
    EXPECT_EQ(postToken("page-token", "0123456789abcdef0123456789abcdef"),
              "HTTP/1.1 403 Forbidden");
    EXPECT_EQ(postToken("good-token", state), "HTTP/1.1 200 OK");
    ASSERT_TRUE(waitFor([&] { return shown(*area)->objectName() == "account-avatar"; }));
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(account.token(), "good-token");
    EXPECT_EQ(static_cast<QToolButton*>(shown(*area))->text(), "S");
    EXPECT_EQ(notes, (QStringList{"Logging in...", "You are now logged in!"}));
    EXPECT_EQ(dialog->status(), "Authentication received...");

    // The menu: the address, "Credentials " (opens the account's credentials page), "Log Out".
    QMenu* menu = static_cast<QToolButton*>(shown(*area))->menu();
    ASSERT_TRUE(menu);
    QList<QAction*> actions = menu->actions();
    ASSERT_EQ(actions.size(), 5);
    EXPECT_EQ(actions[4]->text(), "Log Out");
    actions[4]->trigger();
    ASSERT_TRUE(waitFor([&] { return shown(*area)->objectName() == "account-login"; }));
    EXPECT_FALSE(account.token());
    EXPECT_EQ(notes.last(), "Logged out successfully");

    // A token that belongs to nobody shows "Log In" and stays until the next login.
    account.setToken("unknown-token");
    auto again = makeArea();
    ASSERT_TRUE(waitFor([&] { return shown(*again)->objectName() == "account-login"; }));
    EXPECT_EQ(account.token(), "unknown-token");
}

TEST_F(AccountAreaTest, ABusyTokenPortIsShownInTheDialog) {
    auto area = makeArea();
    boost::asio::io_context io;
    boost::asio::ip::tcp::acceptor taken(io, {boost::asio::ip::address_v4::loopback(), tokenPort});
    area->logIn();
    ASSERT_TRUE(waitFor(
        [&] { return area->loginDialog()->status() == "Failed to listen for authentication"; }));
}

// The avatar menu in the dark theme: the address, "Credentials" and "Log Out" start at one
// left edge, and the link's icon is drawn in the text's neutral colour.
TEST_F(AccountAreaTest, TheAccountMenuLinesUpAndItsIconIsNeutral) {
    editor::applyApplicationStyle(*qApp);
    account.setToken("good-token");
    auto area = makeArea();
    ASSERT_TRUE(waitFor([&] { return shown(*area)->objectName() == "account-avatar"; }));
    QMenu* menu = static_cast<QToolButton*>(shown(*area))->menu();
    menu->popup({0, 0});
    ASSERT_TRUE(waitFor([&] { return menu->isVisible(); }));
    QImage picture = menu->grab().toImage();
    menu->hide();

    auto light = [](const QColor& c) { return c.lightnessF() > 0.5; };
    // Each entry's row: where its first light pixel is, where its last one is, and whether
    // any pixel in it is coloured.
    struct Row {
        int left = INT_MAX, right = -1;
        bool coloured = false;
    };
    auto rowOf = [&](QAction* action) {
        Row row;
        QRect area = menu->actionGeometry(action) & picture.rect();
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x) {
                QColor c = picture.pixelColor(x, y);
                row.coloured = row.coloured || c.hsvSaturationF() * c.valueF() > 0.25;
                if (!light(c)) continue;
                row.left = std::min(row.left, x);
                row.right = std::max(row.right, x);
            }
        return row;
    };
    QList<QAction*> actions = menu->actions(); // address, separator, credentials, separator, out
    ASSERT_EQ(actions.size(), 5);
    Row address = rowOf(actions[0]), credentials = rowOf(actions[2]), logOut = rowOf(actions[4]);
    EXPECT_NEAR(address.left, logOut.left, 1);
    EXPECT_NEAR(credentials.left, logOut.left, 1);
    EXPECT_FALSE(credentials.coloured) << "the link icon is not in the text colour";
    // The icon is there, after the text.
    EXPECT_GT(credentials.right - credentials.left,
              QFontMetrics(menu->font()).horizontalAdvance("Credentials") + 8);
}

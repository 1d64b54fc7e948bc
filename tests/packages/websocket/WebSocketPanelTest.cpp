/*
 * Drives the settings panels of the WebSocket server and Stream Deck packages as a user would.
 * Each test registers a package with a Core, builds its panel through a PanelRegistry, then
 * changes the package or clicks the panel's buttons. Panels update asynchronously, so checks poll
 * with waitFor or panelShows rather than reading once. The store lives in a temporary directory,
 * so each test starts with no remembered servers.
 */
#include "EventLoop.h"
#include "LoopbackHttp.h"
#include "PanelTexts.h"
#include "apps/common/EmbeddedHost.h"
#include "core/engine/Core.h"
#include "core/services/KeyValueStore.h"
#include "editor/settings/PanelRegistry.h"
#include "packages/streamdeck/streamdeck.h"
#include "packages/streamdeck/streamdeck_panel.h"
#include "packages/websocketServer/websocketServer.h"
#include "packages/websocketServer/websocketServer_panel.h"

#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QWebSocket>
#include <gtest/gtest.h>

using namespace lattiscope;
using namespace lattiscope::testing;

namespace {

// A server package through the real host in this process, and its panel.
struct ServerPanelTest : ::testing::Test {
    // Declaration order matters: dir, store and host are built before the environment that points
    // at them, and destroyed after it.
    QTemporaryDir dir;
    KeyValueStore store{dir.path()};
    EmbeddedHost host;
    Core core;
    PackageEnvironment environment{0, &store, &host.bridge(), nullptr, {}};
    editor::PanelRegistry panels;

    template <typename P> P& add(std::unique_ptr<Package> (*create)(const PackageEnvironment&)) {
        // Registers with this fixture's own Core and downcasts without a check. The factory must
        // therefore create a P.
        return static_cast<P&>(core.registerPackage([&](Core&) { return create(environment); }));
    }
    std::unique_ptr<QWidget> panelOf(Package& package,
                                     void (*registerPanel)(editor::PanelRegistry&)) {
        // Registers the panel factories, then calls the one found under the package's name,
        // passing the package and a null second argument. The caller owns the returned widget.
        registerPanel(panels);
        return std::unique_ptr<QWidget>((*panels.find(package.name()))(package, nullptr));
    }
};

} // namespace

// A server whose port is taken says so on its row, instead of counting clients as if it ran.
TEST_F(ServerPanelTest, ARowShowsWhyItsServerIsNotRunning) {
    auto& servers = add<WebSocketServerPackage>(createWebSocketServerPackage);
    std::unique_ptr<QWidget> panel = panelOf(servers, registerWebSocketServerPanel);
    auto* table = panel->findChild<QTableWidget*>();
    ASSERT_TRUE(table);
    // With no servers, the table is hidden rather than shown empty.
    EXPECT_TRUE(table->isHidden()); // no servers yet

    QTcpServer taken;
    ASSERT_TRUE(taken.listen(QHostAddress::LocalHost, 0));
    servers.startServer(taken.serverPort());
    QString expected = QString("Port %1 is in use").arg(taken.serverPort());
    // The item in column 1 may be missing until the row is filled, so it is checked before its
    // text is read.
    ASSERT_TRUE(waitFor([&] {
        return table->rowCount() == 1 && table->item(0, 1) && table->item(0, 1)->text() == expected;
    }));
    // Column 0 holds the port and column 1 the status or error.
    EXPECT_EQ(table->item(0, 0)->text(), QString::number(taken.serverPort()));

    // The confirmation is answered yes, and the question asked is stored in the shared string.
    std::shared_ptr<QString> asked = answerRemoval(true);
    // Column 3 holds the row's Remove button.
    static_cast<QPushButton*>(table->cellWidget(0, 3))->click(); // "Remove"
    ASSERT_TRUE(waitFor([&] { return servers.websockets().empty(); }));
    EXPECT_EQ(*asked, QString("Remove the server on port %1?").arg(taken.serverPort()));
    // Removing the last server hides the table again.
    EXPECT_TRUE(table->isHidden());
}

// Under each server, the address its clients use; listing "null" lets any site's sandboxed
// frames in too, which the note then says, until "null" goes.
TEST_F(ServerPanelTest, AServerSaysItsAddressAndWhetherAnySandboxedPageGetsIn) {
    auto& servers = add<WebSocketServerPackage>(createWebSocketServerPackage);
    std::unique_ptr<QWidget> panel = panelOf(servers, registerWebSocketServerPanel);
    const uint16_t port = freeLoopbackPort();
    servers.startServer(port);
    // Joins every text the panel shows and looks for the given text anywhere in it.
    auto says = [&](const QString& text) { return panelTexts(*panel).join("\n").contains(text); };
    EXPECT_TRUE(waitFor([&] { return says(QString("connect to ws://localhost:%1").arg(port)); }))
        << panelTexts(*panel).join(" | ").toStdString();
    const QString note = QString("Port %1 lets in pages whose origin is \"null\": pages opened "
                                 "from disk, but also any web site's sandboxed frames.")
                             .arg(port);
    // "NULL" in capitals still triggers the note, so the null origin is matched without regard to
    // case.
    servers.allowOrigins(port, {"https://overlay.example", "NULL"});
    EXPECT_TRUE(waitFor([&] { return says(note); }))
        << panelTexts(*panel).join(" | ").toStdString();
    // Once the null origin is dropped from the list, the note goes away.
    servers.allowOrigins(port, {"https://overlay.example"});
    EXPECT_TRUE(waitFor([&] { return !says(note); }))
        << panelTexts(*panel).join(" | ").toStdString();
}

// The one Stream Deck server: a port that cannot be opened says why under the form; a running
// server shows its port and whether the plug-in is attached, and stops without a question.
TEST_F(ServerPanelTest, TheStreamDeckServerRunsFromTheFormAndStopsFromItsRow) {
    auto& deck = add<StreamDeckPackage>(createStreamDeckPackage);
    std::unique_ptr<QWidget> panel = panelOf(deck, registerStreamDeckPanel);
    auto* port = panel->findChild<QSpinBox*>();
    ASSERT_TRUE(port);
    // The form starts at 1880.
    EXPECT_EQ(port->value(), 1880);
    // Before a server starts, the Start Server button is the panel's only text.
    EXPECT_EQ(panelTexts(*panel), QStringList{"[Start Server]"});

    QTcpServer taken;
    ASSERT_TRUE(taken.listen(QHostAddress::LocalHost, 0));
    port->setValue(taken.serverPort());
    findButton(*panel, "Start Server")->click();
    // The failure is shown under the form, and the Start Server button stays so the user can try
    // another port.
    EXPECT_TRUE(panelShows(
        *panel, {QString("Port %1 is in use").arg(taken.serverPort()), "[Start Server]"}))
        << panelTexts(*panel).join(" | ").toStdString();

    const uint16_t free = freeLoopbackPort();
    port->setValue(free);
    findButton(*panel, "Start Server")->click();
    auto* table = panel->findChild<QTableWidget*>();
    // Returns the first three cells only while there is exactly one row, with an empty string for
    // any missing item. Otherwise it returns an empty list.
    auto row = [&] {
        QStringList cells;
        for (int column = 0; column < 3 && table->rowCount() == 1; ++column)
            cells << (table->item(0, column) ? table->item(0, column)->text() : QString());
        return cells;
    };
    const QStringList running{QString::number(free), "WebSocket server running"};
    // The third cell tells whether a plug-in is attached.
    ASSERT_TRUE(waitFor([&] { return row() == running + QStringList{"No Stream Deck connected"}; }))
        << row().join(" | ").toStdString();
    EXPECT_EQ(panelTexts(*panel), QStringList{"[Stop Server]"});
    QWebSocket plugin;
    // Retries the open each time the socket falls back to Unconnected, since the server may not be
    // listening yet.
    ASSERT_TRUE(waitFor([&] {
        if (plugin.state() == QAbstractSocket::UnconnectedState)
            plugin.open(QUrl(QString("ws://127.0.0.1:%1/").arg(free)));
        return plugin.state() == QAbstractSocket::ConnectedState;
    }));
    EXPECT_TRUE(waitFor([&] { return row() == running + QStringList{"Stream Deck connected"}; }));

    // Stopping asks no question, unlike removing a WebSocket server.
    findButton(*panel, "Stop Server")->click();
    ASSERT_TRUE(waitFor([&] { return deck.state().phase == StreamDeckPackage::Phase::Stopped; }));
    // After the stop, the form returns to showing only the Start Server button.
    EXPECT_EQ(panelTexts(*panel), QStringList{"[Start Server]"});
}

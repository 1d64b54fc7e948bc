#include "EventLoop.h"
#include "PanelTexts.h"
#include "apps/common/EmbeddedHost.h"
#include "core/Core.h"
#include "core/KeyValueStore.h"
#include "editor/settings/PanelRegistry.h"
#include "packages/websocketServer/websocketServer.h"
#include "packages/websocketServer/websocketServer_panel.h"

#include <QPushButton>
#include <QTableWidget>
#include <QTcpServer>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace lattiscope;
using namespace lattiscope::testing;

// A server whose port is taken says so on its row, instead of counting clients as if it ran.
TEST(WebSocketServerPanelTest, ARowShowsWhyItsServerIsNotRunning) {
    QTemporaryDir dir;
    KeyValueStore store(dir.path());
    EmbeddedHost host;
    Core core;
    PackageEnvironment environment{0, &store, &host.bridge(), nullptr, {}};
    auto& servers = static_cast<WebSocketServerPackage&>(
        core.registerPackage([&](Core&) { return createWebSocketServerPackage(environment); }));
    editor::PanelRegistry panels;
    registerWebSocketServerPanel(panels);
    std::unique_ptr<QWidget> panel((*panels.find("WebSocket Server"))(servers, nullptr));
    auto* table = panel->findChild<QTableWidget*>();
    ASSERT_TRUE(table);
    EXPECT_TRUE(table->isHidden()); // no servers yet

    QTcpServer taken;
    ASSERT_TRUE(taken.listen(QHostAddress::LocalHost, 0));
    servers.startServer(taken.serverPort());
    QString expected = QString("Port %1 is in use").arg(taken.serverPort());
    ASSERT_TRUE(waitFor([&] {
        return table->rowCount() == 1 && table->item(0, 1) && table->item(0, 1)->text() == expected;
    }));
    EXPECT_EQ(table->item(0, 0)->text(), QString::number(taken.serverPort()));

    std::shared_ptr<QString> asked = answerRemoval(true);
    static_cast<QPushButton*>(table->cellWidget(0, 3))->click(); // "Remove"
    ASSERT_TRUE(waitFor([&] { return servers.websockets().empty(); }));
    EXPECT_EQ(*asked, QString("Remove the server on port %1?").arg(taken.serverPort()));
    EXPECT_TRUE(table->isHidden());
}

/*
 * Lets a second start on the same data folder bring the first start's window forward. The
 * constructor listens on a local socket whose name comes from the data folder. Each connection to
 * it is dropped at once and serves only as a signal to call bringForward.
 * bringRunningWindowForward is the other side: it connects and disconnects, so reaching the socket
 * is itself the request.
 */
#include "apps/desktop/WindowForwarding.h"

#include "apps/common/DataFolderLock.h"
#include "core/services/Log.h"

#include <QLocalSocket>
#include <QWidget>

namespace lattiscope {

namespace {
constexpr int kAnswerMs = 3000;
}

WindowForwarding::WindowForwarding(QWidget& window, const QString& dataFolder) {
    const QString name = DataFolderLock::windowSocketName(dataFolder);
    // The folder's lock is ours, so a socket left under the name is a crashed program's.
    QLocalServer::removeServer(name);
    server_.setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_.listen(name)) {
        qCWarning(lcModel).noquote()
            << "A second start cannot bring this window forward:" << server_.errorString();
        return;
    }
    // The window is the context object, so this connection ends when the window is destroyed.
    QObject::connect(&server_, &QLocalServer::newConnection, &window, [this, &window] {
        while (QLocalSocket* asking = server_.nextPendingConnection())
            asking->deleteLater();
        bringForward(window);
    });
}

void bringForward(QWidget& window) {
    window.setWindowState(window.windowState() & ~Qt::WindowMinimized);
    window.show();
    window.raise();
    window.activateWindow();
}

bool bringRunningWindowForward(const QString& dataFolder) {
    QLocalSocket socket;
    socket.connectToServer(DataFolderLock::windowSocketName(dataFolder));
    // A socket that does not connect within three seconds counts as no window answering.
    if (!socket.waitForConnected(kAnswerMs)) return false;
    socket.disconnectFromServer();
    return true;
}

} // namespace lattiscope

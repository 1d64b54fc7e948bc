#pragma once

#include "core/engine/Subscription.h"
#include "packages/kit/ConnectionState.h"

#include <QTimer>
#include <QWidget>
#include <functional>

class QLabel;
class QPushButton;

namespace lattiscope {

// One connection's state as every panel shows it: the state in words with why it is down
// (wrapped, never clipped), how long ago the peer was last heard from, and buttons that do
// what they say: "Connect" unless connected or connecting (tries at once, also between
// retries), "Disconnect" while connected, connecting or retrying (stops trying).
class ConnectionStatusView : public QWidget {
public:
    struct Actions {
        std::function<void()> connect, disconnect;
    };
    ConnectionStatusView(ConnectionStatus& status, Actions actions, QWidget* parent = nullptr);

private:
    void show();
    void showLastHeard();

    Actions actions_;
    std::shared_ptr<const ConnectionState> state_; // the status may go before this view does
    QLabel* words_;
    QLabel* lastHeard_;
    QPushButton* connect_;
    QPushButton* disconnect_;
    QTimer ticker_;
    Subscription changes_;
};

// "last message 3 s ago", "last message 2 min ago"; empty before the first message.
QString lastMessageText(const ConnectionState& state, const QDateTime& now);

} // namespace lattiscope

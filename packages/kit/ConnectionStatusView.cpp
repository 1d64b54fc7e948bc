/*
 * Draws a connection's state from the shared live state, which the view holds so it can still read
 * it after the status is gone. It redraws on each change signal and retimes the "last message"
 * line every second, because message times move without a signal. Both buttons run their actions
 * after the click returns.
 */
#include "packages/kit/ConnectionStatusView.h"

#include "editor/settings/PanelWidgets.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace lattiscope {

using Phase = ConnectionState::Phase;

QString lastMessageText(const ConnectionState& state, const QDateTime& now) {
    if (!state.lastMessageAt.isValid()) return {};
    // A message time in the future counts as 0 s. Whole units are rounded down: 150 s gives "2
    // min" and 7300 s gives "2 h".
    qint64 seconds = std::max<qint64>(0, state.lastMessageAt.secsTo(now));
    if (seconds < 120) return QString("last message %1 s ago").arg(seconds);
    if (seconds < 7200) return QString("last message %1 min ago").arg(seconds / 60);
    return QString("last message %1 h ago").arg(seconds / 3600);
}

ConnectionStatusView::ConnectionStatusView(ConnectionStatus& status, Actions actions,
                                           QWidget* parent)
    : QWidget(parent), actions_(std::move(actions)), state_(status.live()),
      words_(new QLabel(this)), lastHeard_(new QLabel(this)),
      connect_(new QPushButton("Connect", this)), disconnect_(new QPushButton("Disconnect", this)) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* text = new QVBoxLayout;
    words_->setWordWrap(true);
    words_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    text->addWidget(words_);
    text->addWidget(lastHeard_);
    layout->addLayout(text, 1);
    layout->addWidget(connect_, 0, Qt::AlignTop);
    layout->addWidget(disconnect_, 0, Qt::AlignTop);
    // After the click is over: the action may rebuild the panel holding this view.
    connect(connect_, &QPushButton::clicked, this,
            [this] { QTimer::singleShot(0, this, actions_.connect); });
    connect(disconnect_, &QPushButton::clicked, this,
            [this] { QTimer::singleShot(0, this, actions_.disconnect); });
    // The one-second tick is what advances the "last message" text between change signals.
    connect(&ticker_, &QTimer::timeout, this, [this] { showLastHeard(); });
    ticker_.start(1000);
    changes_ = status.changed().connect([this](const ConnectionState&) { show(); });
    show();
}

void ConnectionStatusView::show() {
    const ConnectionState& state = *state_;
    words_->setText(describe(state));
    bool failing = state.phase == Phase::Failed || state.phase == Phase::Reconnecting;
    words_->setStyleSheet(failing ? editor::kFailureStyle : "");
    // Connect shows in Disconnected, Reconnecting, Failed and Stopped; Disconnect shows in
    // Connected, Connecting and Reconnecting. Either stays hidden when its action is empty.
    const bool up = state.phase == Phase::Connected || state.phase == Phase::Connecting;
    const bool trying = up || state.phase == Phase::Reconnecting;
    connect_->setVisible(!up && actions_.connect);
    disconnect_->setVisible(trying && actions_.disconnect);
    showLastHeard();
}

void ConnectionStatusView::showLastHeard() {
    // The last-heard time shows only while connected.
    QString text = state_->phase == Phase::Connected
                       ? lastMessageText(*state_, QDateTime::currentDateTimeUtc())
                       : QString();
    lastHeard_->setText(text);
    lastHeard_->setVisible(!text.isEmpty());
}

} // namespace lattiscope

/*
 * Times one socket's handshake and then its silences through pending_, the one scheduled callback
 * held at a time. Replacing pending_ moves from the handshake limit to the ping ticks, and
 * clearing it stops both. Messages and pongs set heard_, which each tick reads and resets.
 */
#include "packages/kit/SocketWatch.h"

#include <QWebSocket>

namespace lattiscope {

SocketWatch::SocketWatch(QWebSocket& socket, QString peer, const ConnectionBounds& bounds,
                         Lost lost, ConnectionStatus* status, ScheduleFn schedule)
    : socket_(socket), peer_(std::move(peer)), bounds_(bounds), lost_(std::move(lost)),
      status_(status), schedule_(std::move(schedule)), context_(std::make_unique<QObject>()) {
    // Connected with context_ as receiver, so these stop with the watch, or earlier when lose cuts
    // them.
    auto heard = [this] {
        heard_ = true;
        if (status_) status_->messageReceived();
    };
    QObject::connect(&socket_, &QWebSocket::textMessageReceived, context_.get(), heard);
    QObject::connect(&socket_, &QWebSocket::binaryMessageReceived, context_.get(), heard);
    QObject::connect(&socket_, &QWebSocket::pong, context_.get(), heard);
    pending_ = schedule_(bounds_.handshake, [this] {
        lose(QString("%1 did not finish connecting within %2")
                 .arg(peer_, durationText(bounds_.handshake)));
    });
}

SocketWatch::~SocketWatch() = default;

void SocketWatch::handshakeDone() {
    // The silence is counted from here, in whole ping intervals.
    heard_ = false;
    silentTicks_ = 0;
    pending_ = schedule_(bounds_.pingEvery, [this] { tick(); });
}

void SocketWatch::tick() {
    // Only unbroken silence counts. With a ping every 5 s and a 15 s bound, the third silent tick
    // in a row is a loss, and any message in between starts the count again.
    silentTicks_ = heard_ ? 0 : silentTicks_ + 1;
    heard_ = false;
    if (silentTicks_ * bounds_.pingEvery >= bounds_.deadAfter) {
        lose(QString("%1 stopped answering (nothing heard for %2)")
                 .arg(peer_, durationText(bounds_.deadAfter)));
        return;
    }
    socket_.ping();
    pending_ = schedule_(bounds_.pingEvery, [this] { tick(); });
}

void SocketWatch::lose(const QString& why) {
    // Clearing the pending callback ends the ticks before the owner is told.
    pending_ = Subscription{};
    QObject::disconnect(&socket_, nullptr, context_.get(), nullptr);
    // The owner may destroy this watch from inside: nothing is touched after the call.
    Lost lost = lost_;
    lost(why);
}

} // namespace lattiscope

#pragma once

#include "packages/kit/Reconnect.h"

#include <QString>
#include <chrono>

namespace lattiscope {

// How long one kind of connection may take for each step before it counts as failed: its
// protocol's handshake, the silence after which the peer counts as gone (it is pinged
// meanwhile), a request's answer; how it is tried again after a loss; and the longest
// message it takes from the peer (a longer one closes the socket instead of filling memory).
struct ConnectionBounds {
    std::chrono::milliseconds handshake{10000};
    std::chrono::milliseconds pingEvery{5000};
    std::chrono::milliseconds deadAfter{15000};
    std::chrono::milliseconds request{10000};
    BackoffPolicy backoff;
    qint64 messageLimitBytes = qint64(16) << 20;
};

// The bounds with another backoff (a client that takes its backoff apart, for tests).
inline ConnectionBounds withBackoff(ConnectionBounds bounds, BackoffPolicy backoff) {
    bounds.backoff = backoff;
    return bounds;
}

// Every peer a package keeps a connection to.
enum class ConnectedPeer {
    Obs,
    TwitchChat,
    Discord,
    Streamlabs,
    GoXlr,
    SpeakerBot,
    VtubeStudio,
    WebSocketClient,
    TwitchEventSub,
};

// The bounds of each peer, in one table.
const ConnectionBounds& connectionBounds(ConnectedPeer peer);

} // namespace lattiscope

#include "packages/kit/ConnectionBounds.h"

namespace lattiscope {

using namespace std::chrono_literals;

// A silent peer is pinged every 5 s and counts as gone after 15 s without a word, so a frozen
// peer is found within 20 s. Local programs are retried quickly; OBS is capped at its old
// fixed 10 s retry. Message limits leave room for each peer's largest answer: OBS sends
// screenshots, Discord a large guild's members, the others small records.
const ConnectionBounds& connectionBounds(ConnectedPeer peer) {
    constexpr qint64 kMiB = qint64(1) << 20;
    static const ConnectionBounds obs{10s, 5s, 15s, 10s, {1s, 2, 10s, std::nullopt}, 64 * kMiB};
    static const ConnectionBounds twitchChat{10s,     5s, 15s, 10s, {1s, 1.5, 30s, std::nullopt},
                                             1 * kMiB};
    static const ConnectionBounds eventSub{10s, 5s, 15s, 10s, {}, 1 * kMiB};
    static const ConnectionBounds discord{15s, 5s, 15s, 10s, {1s, 2, 30s, std::nullopt}, 16 * kMiB};
    static const ConnectionBounds local{10s, 5s, 15s, 10s, {1s, 2, 30s, std::nullopt}, 4 * kMiB};
    static const ConnectionBounds anyServer{10s,      5s, 15s, 10s, {1s, 2, 30s, std::nullopt},
                                            16 * kMiB};
    switch (peer) {
    case ConnectedPeer::Obs:
        return obs;
    case ConnectedPeer::TwitchChat:
        return twitchChat;
    case ConnectedPeer::TwitchEventSub:
        return eventSub;
    case ConnectedPeer::Discord:
        return discord;
    case ConnectedPeer::WebSocketClient: // the user's own server: texts of any use
        return anyServer;
    case ConnectedPeer::Streamlabs:
    case ConnectedPeer::GoXlr:
    case ConnectedPeer::SpeakerBot:
    case ConnectedPeer::VtubeStudio:
        break;
    }
    return local;
}

} // namespace lattiscope

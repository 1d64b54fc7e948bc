#pragma once

#include "core/engine/Signal.h"
#include "core/engine/Task.h"
#include "packages/kit/PeerSocket.h"
#include "packages/twitch/ChatSendQueue.h"
#include "packages/twitch/ChatVerdicts.h"
#include "packages/twitch/IrcMessage.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <functional>
#include <memory>

namespace lattiscope {

// Which token a login asks for: the account's current one, or a refreshed one because Twitch
// refused the last.
enum class TokenNeed { Current, Refreshed };
using TokenFn = std::function<Task<QString>(TokenNeed need)>;

// One account's chat connection, Twitch's IRC dialect over a WebSocket. It logs in with the
// account's token, asked for anew before every login so that reconnecting long after the
// start still works; requests tags, commands and membership; answers pings; and keeps joined
// every channel someone holds. A login that does not end within the handshake bound, or a
// link that stops answering pings, counts as lost. After any loss (the first login's
// included) or a RECONNECT it logs in again with backoff and joins those channels again; a
// login Twitch refuses even with a refreshed token ends the tries. Chat lines wait in a
// queue under Twitch's rate limit. The token goes only into the PASS line, never into the
// log or errors.
class ChatClient {
public:
    // The backoff's waits run on `schedule`; the other bounds on real time.
    ChatClient(QString address, QString login, TokenFn token, ScheduleFn schedule = timerSchedule(),
               ChatSendQueue::Clock now = {},
               ConnectionBounds bounds = connectionBounds(ConnectedPeer::TwitchChat));
    ~ChatClient();
    ChatClient(const ChatClient&) = delete;
    ChatClient& operator=(const ChatClient&) = delete;

    // Opens the connection and logs in; fails when that first login does not succeed (the
    // client goes on trying unless Twitch refused the login).
    Task<void> connect();
    // Closes for good; chat lines still waiting fail.
    void disconnect();
    ConnectionStatus& status() { return socket_.status(); }
    bool loggedIn() const { return socket_.isConnected(); }
    const QString& login() const { return login_; }

    // Holds a channel (lower case, no '#') joined: holds are counted, and the channel is
    // parted when the last one is released.
    void join(const QString& channel);
    void part(const QString& channel);
    int holds(const QString& channel) const { return holds_.value(channel); }

    // Sends the text to the channel as a chat line once the rate limit lets it; completes
    // when Twitch accepted it, and fails with Twitch's reason when it was refused.
    Task<void> say(const QString& channel, const QString& text);

    // Every line Twitch sends once logged in, read.
    Signal<const IrcMessage&>& received() { return received_; }

    // The waits between attempts: 1 s, growing by half each time, at most 30 s; no limit.
    static BackoffPolicy backoff() { return connectionBounds(ConnectedPeer::TwitchChat).backoff; }

private:
    PeerProtocol protocol();
    // Logs in on the socket that just opened, with a token asked for now.
    Task<void> logIn();
    void handleFrame(const QString& frame);
    void handle(const IrcMessage& message);
    void loggedInNow();
    PeerEnd readClose(const PeerClose& close);
    void ended(const PeerEnd& end);
    void sendLine(const QString& line);
    bool privilegedIn(const QString& channel) const;

    QString address_;
    QString login_;
    TokenFn token_;
    ScheduleFn schedule_;
    PeerSocket socket_;
    ChatSendQueue queue_;
    ChatVerdicts verdicts_;
    Subscription opened_, frames_, ended_;
    // Counts connections; a token or a line that arrives for an older one is not used.
    std::shared_ptr<int> generation_ = std::make_shared<int>(0);
    // The first login, until it succeeds or fails.
    std::shared_ptr<Completion<bool>> attempt_;
    TokenNeed nextNeed_ = TokenNeed::Current;
    TokenNeed usedNeed_ = TokenNeed::Current; // the token the current login went out with
    QString refusal_; // why Twitch refused the login, until the socket closes
    QHash<QString, int> holds_;
    // Channels no one holds any more, parted on the loop's next turn.
    QSet<QString> releasing_;
    Subscription partLater_;
    // Channels where Twitch named the account a moderator.
    QSet<QString> moderated_;
    IrcMessage message_; // reused for every line
    Signal<const IrcMessage&> received_;
};

} // namespace lattiscope

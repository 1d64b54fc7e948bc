/*
 * Plays Twitch chat's IRC side for tests over a TestWebSocketServer. Each incoming text frame
 * reaches receive through the server's onText callback; receive splits it into lines and passes
 * each one to line, which collects the answers in a single Reply that goes back to the client.
 * Per-connection state (requested caps, token, nick, login flag, joined channels, send times)
 * lives in connections_, keyed by the server's connection id, while the recording vectors and
 * counters are shared by all connections. All of it is read and written under mutex_, because
 * receive runs on the server's thread while the test calls the accessors, toChannel and the
 * setters from its own. PASS must come before NICK, since NICK checks the token and logs in; any
 * other command before that is refused with a close.
 */
#include "FakeTwitchChat.h"

#include "packages/twitch/IrcMessage.h"

#include <chrono>

namespace lattiscope::testing {

namespace {

// Width of the sliding rate-limit window: a PRIVMSG counts against its connection for 30 000 ms
// after it was accepted.
constexpr long long kWindowMs = 30'000;

// Uses the steady clock, so wall-clock changes do not move the window; line() adds advancedMs_ on
// top of this value.
long long nowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Builds "@k1=v1;k2=v2 " with each value escaped, or an empty string when there are no tags; for
// example {{"mod","0"},{"id","x"}} gives "@mod=0;id=x ". The test out.size() > 1 is false only
// right after the leading "@", so no ";" comes before the first pair.
std::string tagPrefix(const FakeTwitchChat::Tags& tags) {
    if (tags.empty()) return {};
    std::string out = "@";
    for (const auto& [key, value] : tags)
        out += (out.size() > 1 ? ";" : "") + key + "=" + escapeTagValue(value);
    return out + " ";
}

// The command of a client line and its parameters, the trailing one last (client lines
// carry tags only on PRIVMSG, and those are skipped).
std::pair<std::string, std::vector<std::string>> words(std::string text) {
    // Cuts the tag block and the space after it, so the first word left is the command.
    if (text.starts_with('@')) text.erase(0, text.find(' ') + 1);
    std::vector<std::string> params;
    std::string command;
    size_t at = 0;
    while (at < text.size()) {
        // A ':' at the start of any word after the command begins the trailing parameter, which
        // runs to the end of the line with its spaces; "PRIVMSG #a :hi there" gives command
        // PRIVMSG and params {"#a", "hi there"}.
        if (text[at] == ':' && !command.empty()) {
            params.push_back(text.substr(at + 1));
            break;
        }
        size_t space = text.find(' ', at);
        // When no space is left, the length is npos and substr takes the rest of the line.
        std::string word = text.substr(at, space == std::string::npos ? space : space - at);
        if (command.empty())
            command = word;
        else
            params.push_back(word);
        if (space == std::string::npos) break;
        at = space + 1;
    }
    return {command, params};
}

} // namespace

// The text callback captures this, which is why server_ is declared last: it is built after, and
// torn down before, the state that receive touches.
FakeTwitchChat::FakeTwitchChat(TokenCheck valid)
    : valid_(std::move(valid)), server_(TestWebSocketServer::Options{
                                    .onText = [this](int connection, const std::string& frame) {
                                        return receive(connection, frame);
                                    }}) {}

// connections_[id] creates an empty Connection the first time an id sends a frame; the lock is
// held for the whole frame, so its lines are handled as one unit.
TestWebSocketServer::Reply FakeTwitchChat::receive(int id, const std::string& frame) {
    std::lock_guard lock(mutex_);
    Connection& connection = connections_[id];
    TestWebSocketServer::Reply reply;
    size_t start = 0;
    // Stops at the first line that sets closeCode (a refused login), so later lines in the same
    // frame get no answer.
    while (start < frame.size() && !reply.closeCode) {
        size_t end = frame.find('\n', start);
        std::string text = frame.substr(start, end == std::string::npos ? end : end - start);
        // Accepts lines ending in "\r\n" or a bare "\n", and skips blank ones.
        if (!text.empty() && text.back() == '\r') text.pop_back();
        if (!text.empty()) line(connection, text, reply);
        if (end == std::string::npos) break;
        start = end + 1;
    }
    // The IRC terminator is added here, once for every answer, so line() builds its answers
    // without it.
    for (std::string& text : reply.texts)
        text += "\r\n";
    return reply;
}

void FakeTwitchChat::line(Connection& connection, const std::string& text,
                          TestWebSocketServer::Reply& reply) {
    auto [command, params] = words(text);
    // A parameter the line does not have reads as an empty string.
    auto param = [&](size_t i) { return i < params.size() ? params[i] : std::string(); };
    const std::string& nick = connection.nick;
    const std::string user = ":" + nick + "!" + nick + "@" + nick + ".tmi.twitch.tv ";
    // A refusal sends a NOTICE and sets close code 1000, which also ends the loop in receive for
    // the rest of the frame.
    auto refuse = [&](const std::string& why) {
        reply.texts.push_back(":tmi.twitch.tv NOTICE * :" + why);
        reply.closeCode = 1000;
    };
    if (command == "CAP" && param(0) == "REQ") {
        // Only the list from the latest CAP REQ is kept, as one string; it is echoed in the ACK
        // and searched by substring for the tags and commands capabilities.
        connection.caps = param(1);
    } else if (command == "PASS") {
        connection.token = param(0);
    } else if (command == "NICK") {
        connection.nick = param(0);
        // The token is checked here rather than at PASS, so a NICK with no PASS before it has an
        // empty token and gets "Improperly formatted auth". substr(6) removes the "oauth:" prefix
        // before the check and before the login is recorded.
        if (!connection.token.starts_with("oauth:")) return refuse("Improperly formatted auth");
        if (!valid_(connection.token.substr(6))) return refuse("Login authentication failed");
        connection.loggedIn = true;
        logins_.push_back({connection.token.substr(6), connection.nick, connection.caps});
        if (!connection.caps.empty())
            reply.texts.push_back(":tmi.twitch.tv CAP * ACK :" + connection.caps);
        for (const char* welcome : {"001 %s :Welcome, GLHF!", "002 %s :Your host is tmi.twitch.tv",
                                    "003 %s :This server is rather new", "004 %s :-", "375 %s :-",
                                    "372 %s :You are in a maze of twisty passages.", "376 %s :>"}) {
            std::string numeric = welcome;
            // Fills each numeric with the nick: for nick "bot", "001 %s :Welcome, GLHF!" becomes
            // ":tmi.twitch.tv 001 bot :Welcome, GLHF!".
            numeric.replace(numeric.find("%s"), 2, nick);
            reply.texts.push_back(":tmi.twitch.tv " + numeric);
        }
        if (connection.caps.find("twitch.tv/commands") != std::string::npos)
            reply.texts.push_back("@badge-info=;badges=;color=;display-name=" + nick +
                                  ";emote-sets=0;user-id=1;user-type= :tmi.twitch.tv "
                                  "GLOBALUSERSTATE");
    } else if (!connection.loggedIn) {
        // Any command other than CAP, PASS or NICK before a successful login closes the
        // connection.
        refuse("Login unsuccessful");
    } else if (command == "PING") {
        reply.texts.push_back(":tmi.twitch.tv PONG tmi.twitch.tv :" + param(0));
    } else if (command == "JOIN") {
        joinsAndParts_.push_back(text);
        // The trailing comma gives the last channel an end for the loop to find: "#a,#b" becomes
        // "#a,#b,", which yields "#a" and then "#b". Each channel gets its own echo, NAMES,
        // USERSTATE and ROOMSTATE, while joinsAndParts_ records the raw line only once.
        std::string channels = param(0) + ",";
        for (size_t at = 0, comma; (comma = channels.find(',', at)) != std::string::npos;
             at = comma + 1) {
            std::string channel = channels.substr(at, comma - at);
            connection.channels.insert(channel);
            reply.texts.push_back(user + "JOIN " + channel);
            reply.texts.push_back(":" + nick + ".tmi.twitch.tv 353 " + nick + " = " + channel +
                                  " :" + nick);
            reply.texts.push_back(":" + nick + ".tmi.twitch.tv 366 " + nick + " " + channel +
                                  " :End of /NAMES list");
            reply.texts.push_back(serverLine({{"badge-info", ""},
                                              {"badges", ""},
                                              {"color", ""},
                                              {"display-name", nick},
                                              {"mod", "0"},
                                              {"subscriber", "0"}},
                                             "USERSTATE", channel));
            reply.texts.push_back(serverLine({{"emote-only", "0"},
                                              {"followers-only", "-1"},
                                              {"r9k", "0"},
                                              {"room-id", "1337"},
                                              {"slow", "0"},
                                              {"subs-only", "0"}},
                                             "ROOMSTATE", channel));
        }
    } else if (command == "PART") {
        joinsAndParts_.push_back(text);
        // PART takes its parameter as one channel without splitting on commas; parting a channel
        // that was never joined removes nothing but is still echoed.
        connection.channels.erase(param(0));
        reply.texts.push_back(user + "PART " + param(0));
    } else if (command == "PRIVMSG") {
        // Once refuseLines has been called, every PRIVMSG stops here, before the rate limit, so it
        // is neither counted, timestamped nor recorded in sent_.
        if (refusal_) {
            const auto& [msgId, why] = *refusal_;
            if (!msgId.empty())
                reply.texts.push_back(serverLine({{"msg-id", msgId}}, "NOTICE", param(0), why));
            return;
        }
        const long long now = nowMs() + advancedMs_;
        // Forgets sends at least kWindowMs old: a send at 1 000 ms is freed when now reaches 31
        // 000, because 31 000 − 1 000 = 30 000 ≥ 30 000.
        std::erase_if(connection.sentAtMs, [&](long long at) { return now - at >= kWindowMs; });
        // The limit is counted per connection across all of its channels, but the target decides
        // which limit applies: 100 for "#"+nick, 20 for any other channel.
        const size_t limit = param(0) == "#" + nick ? 100 : 20;
        // With the limit at 20, the 21st line inside the window lands here; it is not added to
        // sentAtMs, so dropped lines never lengthen the wait.
        if (connection.sentAtMs.size() >= limit) {
            ++rateLimited_;
            reply.texts.push_back(serverLine({{"msg-id", "msg_ratelimit"}}, "NOTICE", param(0),
                                             "Your message was not sent because you are sending "
                                             "messages too quickly."));
            return;
        }
        connection.sentAtMs.push_back(now);
        sent_.push_back({param(0), param(1)});
        // Acknowledges an accepted line with a USERSTATE whose id is "sent-N", where N counts up
        // from 1 across all connections.
        reply.texts.push_back(serverLine({{"badges", ""},
                                          {"display-name", nick},
                                          {"id", "sent-" + std::to_string(++nextId_)},
                                          {"mod", "0"}},
                                         "USERSTATE", param(0)));
    }
}

std::string FakeTwitchChat::privmsg(const Tags& tags, const std::string& login,
                                    const std::string& channel, const std::string& text) {
    return tagPrefix(tags) + ":" + login + "!" + login + "@" + login + ".tmi.twitch.tv PRIVMSG " +
           channel + " :" + text;
}

std::string FakeTwitchChat::serverLine(const Tags& tags, const std::string& command,
                                       const std::string& channel, const std::string& text) {
    // With empty text the trailing parameter is left out: serverLine({}, "ROOMSTATE", "#a") gives
    // ":tmi.twitch.tv ROOMSTATE #a".
    return tagPrefix(tags) + ":tmi.twitch.tv " + command + " " + channel +
           (text.empty() ? "" : " :" + text);
}

// Picks the recipients under the lock and sends after releasing it, so receive on the server's
// thread is not held back while frames go out.
void FakeTwitchChat::toChannel(const std::string& channel, const std::string& line) {
    std::vector<std::pair<int, std::string>> deliveries;
    {
        std::lock_guard lock(mutex_);
        for (const auto& [id, connection] : connections_) {
            if (!connection.loggedIn || !connection.channels.contains(channel)) continue;
            const bool tags = connection.caps.find("twitch.tv/tags") != std::string::npos;
            deliveries.emplace_back(
                id, tags || !line.starts_with('@') ? line : line.substr(line.find(' ') + 1));
        }
    }
    for (const auto& [id, text] : deliveries)
        server_.sendTo(id, text + "\r\n");
}

void FakeTwitchChat::reconnect() {
    // RECONNECT goes to every connection, logged in or not, before they are all closed with code
    // 1000.
    toAll(":tmi.twitch.tv RECONNECT");
    server_.closeAll(1000, "");
}

std::vector<FakeTwitchChat::Login> FakeTwitchChat::logins() const {
    std::lock_guard lock(mutex_);
    return logins_;
}

bool FakeTwitchChat::joined(const std::string& channel) const {
    std::lock_guard lock(mutex_);
    // Walks from the highest connection id down and answers for the first logged-in connection it
    // finds; it returns false when no connection is logged in.
    for (auto it = connections_.rbegin(); it != connections_.rend(); ++it)
        if (it->second.loggedIn) return it->second.channels.contains(channel);
    return false;
}

std::vector<std::string> FakeTwitchChat::joinsAndParts() const {
    std::lock_guard lock(mutex_);
    return joinsAndParts_;
}

std::vector<FakeTwitchChat::Sent> FakeTwitchChat::sent() const {
    std::lock_guard lock(mutex_);
    return sent_;
}

void FakeTwitchChat::advance(long long ms) {
    std::lock_guard lock(mutex_);
    // The offset adds up over calls and is never reset, so advance(30'000) makes every earlier
    // send fall out of the window.
    advancedMs_ += ms;
}

void FakeTwitchChat::refuseLines(std::string msgId, std::string text) {
    std::lock_guard lock(mutex_);
    // Replaces any earlier refusal; from then on it applies to every PRIVMSG on every connection.
    refusal_ = std::pair(std::move(msgId), std::move(text));
}

int FakeTwitchChat::rateLimited() const {
    std::lock_guard lock(mutex_);
    return rateLimited_;
}

} // namespace lattiscope::testing

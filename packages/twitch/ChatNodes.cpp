#include "core/engine/ExecutionContext.h"
#include "core/graph/Node.h"
#include "core/schemas/IOBuilder.h"
#include "core/schemas/SchemaHelpers.h"
#include "core/values/JsonValueType.h"
#include "packages/twitch/IrcMessage.h"
#include "packages/twitch/twitch.h"

namespace lattiscope {

namespace {

QString textOf(std::string_view utf8) {
    return QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
}

// A tag Twitch sends as 1 or 0; absent or empty counts as false.
bool flag(const IrcMessage& message, std::string_view key) {
    return message.rawTag(key) == "1";
}

int64_t number(const IrcMessage& message, std::string_view key) {
    return textOf(message.rawTag(key).value_or("")).toLongLong();
}

// `emotes=25:0-4,12-16/1902:6-10`: each emote's ranges as Twitch writes them.
Value emoteRanges(std::string_view tag) {
    MapRef emotes = MapValue::create();
    while (!tag.empty()) {
        size_t end = tag.find('/');
        std::string_view emote = tag.substr(0, end);
        size_t colon = emote.find(':');
        if (colon != std::string_view::npos && colon > 0) {
            std::vector<Value> ranges;
            for (QString range : textOf(emote.substr(colon + 1)).split(',', Qt::SkipEmptyParts))
                ranges.push_back(json::string(range));
            emotes->set(textOf(emote.substr(0, colon)), json::list(std::move(ranges)));
        }
        if (end == std::string_view::npos) break;
        tag.remove_prefix(end + 1);
    }
    return emotes;
}

// An action (/me) travels as its text between these two.
constexpr std::string_view kActionStart = "\001ACTION ";
constexpr char kActionEnd = '\001';

// The text of a chat line, without the wrapper of an action.
std::string_view spokenText(std::string_view text) {
    if (text.starts_with(kActionStart)) {
        text.remove_prefix(kActionStart.size());
        if (text.ends_with(kActionEnd)) text.remove_suffix(1);
    }
    return text;
}

// The "Chat Message" node's outputs for a PRIVMSG, by pin id.
Record chatMessageRecord(const IrcMessage& message) {
    const QString userId = message.tag("user-id").value_or(QString());
    const QString color = message.tag("color").value_or(QString());
    Record record;
    // Twitch sends no user name tag: the login is the nick of the prefix.
    record.set("username", textOf(message.nick()));
    record.set("displayName", message.tag("display-name").value_or(QString()));
    record.set("userId", userId);
    record.set("message", textOf(spokenText(message.param(1))));
    record.set("messageId", message.tag("id").value_or(QString()));
    record.set("color", color.isEmpty() ? Option<Value>(None) : Option<Value>::some(color));
    record.set("emotes", emoteRanges(message.rawTag("emotes").value_or("")));
    record.set("broadcaster", !userId.isEmpty() && message.tag("room-id") == userId);
    record.set("mod", flag(message, "mod"));
    record.set("vip", flag(message, "vip"));
    record.set("sub", flag(message, "subscriber"));
    return record;
}

// A channel name as nodes give it ("#Streamer", "streamer") as the chat client keys it: lower
// case without '#'. Fails with "Channel not provided" when empty, and refuses a name Twitch
// could not have given (only letters, digits and '_'), which could otherwise slip other
// commands into the line.
QString chatChannelKey(const QString& typed) {
    QString key = typed.trimmed().toLower();
    if (key.startsWith('#')) key.remove(0, 1);
    if (key.isEmpty()) throw Error("Channel not provided");
    for (QChar c : key)
        if (!(c.isLetterOrNumber() && c.unicode() < 128) && c != '_')
            throw Error("Not a Twitch channel name: \"" + typed + "\"");
    return key;
}

constexpr qsizetype kMaxChatMessageLength = 500; // characters (code points)

// The text a "Send Chat Message" node sends for its input: "/me " and the like become an
// action. Line breaks become spaces, since one chat line cannot hold them. Fails when the
// text is longer than Twitch accepts.
QString outgoingChatText(const QString& message) {
    QString text = message;
    for (QChar& c : text)
        if (c == '\r' || c == '\n' || c == QChar(0)) c = ' ';
    const bool command = text.startsWith('/') || text.startsWith('\\') ||
                         (text.startsWith('.') && !text.startsWith(".."));
    const bool action = command && text.mid(1, 3) == "me ";
    if (action) text = text.mid(4);
    const qsizetype length = text.toUcs4().size();
    if (length > kMaxChatMessageLength)
        throw Error(QString("A chat message can be at most %1 characters long; this one has %2")
                        .arg(kMaxChatMessageLength)
                        .arg(length));
    return action ? textOf(kActionStart) + text + QChar(kActionEnd) : text;
}

// A chat event node: which lines it hears (none from `read`: not its event) and its outputs.
struct ChatEventNode {
    QString name;
    QString description;
    std::vector<PinSpec> outputs;
    std::function<std::optional<Record>(const IrcMessage&)> read;
};

// A room mode Twitch reports in ROOMSTATE: on a change the line carries only the changed
// modes, while the full state sent on joining also names subs-only and is no toggle.
std::optional<Record> roomMode(const IrcMessage& message, std::string_view key,
                               std::string_view off) {
    std::optional<std::string_view> value = message.rawTag(key);
    if (message.command != "ROOMSTATE" || !value || message.rawTag("subs-only")) return {};
    const bool enabled = *value != off;
    return Record{{"enabled", enabled}, {"length", enabled ? number(message, key) : int64_t(0)}};
}

// A mode Twitch announces with a NOTICE of its own message ids.
std::optional<Record> noticedMode(const IrcMessage& message, std::string_view on,
                                  std::string_view off) {
    std::optional<std::string_view> id = message.rawTag("msg-id");
    if (message.command != "NOTICE" || (id != on && id != off)) return {};
    return Record{{"enabled", id == on}};
}

std::vector<ChatEventNode> chatEventNodes() {
    const TypePtr text = stringType(), flag = boolType(), whole = intType();
    const PinSpec enabled{"enabled", flag, "Enabled", "True when it was turned on"};
    const std::vector<PinSpec> toggled{enabled};
    const std::vector<PinSpec> timedToggle{
        enabled, {"length", whole, "Duration", "Its delay when on (seconds or minutes); else 0"}};
    const PinSpec login{"username", text, "Username", "The chatter's login name"};
    return {
        {"Chat Message",
         "Runs for each message posted in the chosen channel's chat.",
         {login,
          {"displayName", text, "Display Name", "The name shown in chat"},
          {"userId", text, "User ID", "The chatter's ID"},
          {"message", text, "Message", "The message's text"},
          {"messageId", text, "Message ID", "The message's ID"},
          {"color", optionOf(text), "User Color", "The colour of their name, if chosen"},
          {"emotes", mapOf(json::jsonType()), "Emotes", "The emotes used and where"},
          {"broadcaster", flag, "Broadcaster", "True for the channel's owner"},
          {"mod", flag, "Moderator", "True for moderators"},
          {"vip", flag, "VIP", "True for VIPs"},
          {"sub", flag, "Subscriber", "True for subscribers"}},
         [](const IrcMessage& m) -> std::optional<Record> {
             if (m.command != "PRIVMSG") return {};
             return chatMessageRecord(m);
         }},
        {"Slow Mode Toggled", "Runs when slow mode is turned on or off in the chosen channel.",
         timedToggle, [](const IrcMessage& m) { return roomMode(m, "slow", "0"); }},
        {"Emote Only Mode Toggled",
         "Runs when emote-only chat is turned on or off in the chosen channel.", toggled,
         [](const IrcMessage& m) { return noticedMode(m, "emote_only_on", "emote_only_off"); }},
        {"Subscriber Only Mode Toggled",
         "Runs when subscribers-only chat is turned on or off in the chosen channel.", toggled,
         [](const IrcMessage& m) { return noticedMode(m, "subs_on", "subs_off"); }},
        {"Follower Only Mode Toggled",
         "Runs when followers-only chat is turned on or off in the chosen channel.", timedToggle,
         [](const IrcMessage& m) { return roomMode(m, "followers-only", "-1"); }},
        {"Chat Message Deleted",
         "Runs when a moderator deletes a single message in the chosen channel's chat.",
         {login,
          {"deletedMessage", text, "Deleted Message", "The text that was removed"},
          {"messageId", text, "Messasge ID", "The removed message's ID"}},
         [](const IrcMessage& m) -> std::optional<Record> {
             if (m.command != "CLEARMSG") return {};
             return Record{{"username", m.tag("login").value_or(QString())},
                           {"deletedMessage", textOf(m.param(1))},
                           {"messageId", m.tag("target-msg-id").value_or(QString())}};
         }},
    };
}

// The sender's client, which must be logged in.
ChatClient& chosenClient(TwitchPackage& twitch, const Value& sender) {
    Option<Value> userId = sender.kind() == ValueKind::Option ? sender.toOption() : None;
    ChatClient* client =
        userId.isSome() ? twitch.context().chat.client(userId.unwrap().toStringValue()) : nullptr;
    if (!client || !client->loggedIn()) throw Error("No chat client connected");
    return *client;
}

QString chosenChannel(const Value& channel) {
    Option<Value> typed = channel.kind() == ValueKind::Option ? channel.toOption() : None;
    return chatChannelKey(typed.isSome() ? typed.unwrap().toStringValue() : QString());
}

// The listener joins the channel for as long as it listens, and hands on the outputs of each
// line of that channel the node hears.
NodeSchema chatEventSchema(TwitchPackage& twitch, ChatEventNode row) {
    auto listen = [&twitch, read = row.read](const Values& chosen, EmitFn emit) {
        ChatClient& client = chosenClient(twitch, chosen[1]);
        const QString channel = chosenChannel(chosen[0]);
        client.join(channel);
        auto heard = std::make_shared<Subscription>(client.received().connect(
            [target = "#" + channel.toStdString(), read, emit](const IrcMessage& message) {
                if (message.param(0) != target) return;
                if (std::optional<Record> record = read(message)) emit(Value(std::move(*record)));
            }));
        return Subscription([&client, channel, heard] {
            heard->reset();
            client.part(channel);
        });
    };
    return described(chosenEventNode(row.name, {twitch.channelProperty(), twitch.senderProperty()},
                                     std::move(row.outputs), listen),
                     row.description + " Nothing runs while the chosen account is not logged "
                                       "in to chat.");
}

// Keeps the node's channel joined on its sender's client for as long as the node names both.
struct ChannelHold {
    ChannelHold(ChatClient& client, QString channel) : client(client), channel(std::move(channel)) {
        client.join(this->channel);
    }
    ~ChannelHold() { client.part(channel); }
    ChannelHold(const ChannelHold&) = delete;
    ChannelHold& operator=(const ChannelHold&) = delete;

    ChatClient& client;
    QString channel;
};

struct SendPins {
    DataInput* message;
    std::shared_ptr<ChannelHold> hold; // none while the node lacks a client or a channel
};

NodeSchema sendChatMessageSchema(TwitchPackage& twitch) {
    NodeSchema s;
    s.name = "Send Chat Message";
    s.kind = SchemaKind::Exec;
    s.description = "Posts a message in the chosen channel's chat as the chosen account; /me "
                    "makes it an action. Fails the run when the account is not logged in to chat "
                    "or the message is too long.";
    s.pinDescriptions = {{"message", "The text to post"}};
    s.properties = {twitch.channelProperty(), twitch.senderProperty()};
    // The pins are built again whenever the properties or the resources change (a client
    // logs in or out), so the hold follows them. The exec pins are the ones every exec node
    // gets, and the chain goes on after the run.
    s.createIO = [&twitch](IOContext& ctx) {
        SendPins pins{ctx.io().dataInput("message", stringType(), "Message"), nullptr};
        try {
            ChatClient& client = chosenClient(twitch, ctx.getProperty(twitch.senderProperty()));
            pins.hold = std::make_shared<ChannelHold>(
                client, chosenChannel(ctx.getProperty(twitch.channelProperty())));
        } catch (const Error&) {
            // Nothing to keep joined; a run says what is missing.
        }
        return std::any(std::move(pins));
    };
    s.run = [&twitch](RunArgs& args) -> Task<void> {
        const auto pins = nodeIO<SendPins>(args);
        ChatClient& client = chosenClient(twitch, args.ctx.getProperty(args.properties[1]));
        const QString channel = chosenChannel(args.ctx.getProperty(args.properties[0]));
        const QString text = outgoingChatText(args.ctx.getInput(pins.message).toStringValue());
        co_await client.say(channel, text);
    };
    return s;
}

} // namespace

void declareChatNodes(TwitchPackage& twitch) {
    for (ChatEventNode& row : chatEventNodes())
        twitch.createSchema(chatEventSchema(twitch, std::move(row)));
    twitch.createSchema(sendChatMessageSchema(twitch));
}

} // namespace lattiscope

/*
 * Declares the Discord package's nodes. These post a message as a bot, look up users, members and
 * roles as an OAuth account, post through a webhook, and run an event node for each plain message
 * a bot's Gateway session dispatches. Request nodes go through DiscordClient via request, which
 * turns any non-2xx answer into an Error. They read their outputs from the answer with fieldAt and
 * outputOf. Lookups fail on JSON that does not fit a pin, while incoming messages are read
 * leniently.
 */
#include "core/schemas/SchemaHelpers.h"
#include "core/values/JsonFields.h"
#include "core/values/ValueJson.h"
#include "packages/discord/MultipartForm.h"
#include "packages/discord/discord.h"

#include <boost/json/array.hpp>
#include <boost/json/serialize.hpp>

namespace lattiscope {

namespace bj = boost::json;

namespace {

// The member at the path of names, or null when one is missing.
bj::value fieldAt(const bj::value& from, std::initializer_list<const char*> path) {
    // Walks one name per level. A missing member or a step that is not an object returns null, so
    // an explicit JSON null and an absent member look the same; the result is a copy.
    const bj::value* at = &from;
    for (const char* name : path) {
        const bj::object* object = at->if_object();
        at = object ? object->if_contains(name) : nullptr;
        if (!at) return nullptr;
    }
    return *at;
}

// An output's value from Discord's JSON; a member that does not fit fails with its name.
Value outputOf(const bj::value& json, const TypePtr& type, const QString& name,
               Misfit misfit = Misfit::Fail) {
    // Misfit::Fail is the default, so lookups fail naming the member; only the message event
    // passes Repair.
    return valueFromJson(json, type, misfit, name);
}

// The body of Discord's answer to a request that must succeed.
Task<bj::value> request(DiscordClient& api, QString route, DiscordAuthorization authorization,
                        std::optional<bj::value> body = {}) {
    DiscordAnswer answer = co_await api.call(route, std::move(authorization), std::move(body));
    // Any status outside 200–299 throws, with Discord's own message when the body has one.
    if (!answer.ok()) throw Error(discordRefusal(route, answer));
    co_return std::move(answer.body);
}

// A request as the chosen OAuth account, with its credential as it is when sent: a refresh
// made by one request serves the next.
Task<bj::value> accountRequest(DiscordPackage& discord, const Value& chosen, QString route) {
    DiscordAuthorization credential = discord.chosenAccount(chosen).credential;
    co_return co_await request(discord.context().api, route, credential);
}

// Pins several nodes share.
const QString kUserId = "The user's ID (a long number)";
const QString kGuildId = "The server's ID (a long number)";
const QString kUserName = "The user's account name";
const QString kAvatarId = "The ID of the user's picture, if set";
const QString kBannerId = "The ID of the user's banner, if set";
const QString kRoleIds = "The IDs of the user's roles on the server";
// Appended to node descriptions; it starts with a space so it follows the previous sentence.
const QString kAccountFails = " Fails the run when no account is chosen or Discord refuses.";

void declareRequestNodes(DiscordPackage& discord) {
    const TypePtr text = stringType(), maybeText = optionOf(stringType());

    discord.createSchema(described(
        asyncExecNode(
            "Send Discord Message", NodeChoice{discord.botProperty()},
            {{"message", text, "Message", "The text to post"},
             {"channelId", text, "Channel ID", "The channel's ID (a long number)"},
             {"everyone", boolType(), "Allow @everyone", "Whether @everyone in the text pings"}},
            {},
            [&discord](const Value& chosen, Values in) -> Task<Record> {
                // Inputs by position: 0 the text, 1 the channel id, 2 the @everyone flag.
                DiscordAuthorization bot = BotToken{discord.chosenBot(chosen).token};
                // Only "@everyone" may ping, and only when allowed: users and roles never do.
                bj::array parse;
                // An empty parse list keeps every mention from pinging; adding "everyone" lets
                // @everyone ping and nothing else.
                if (in[2].toBool()) parse.push_back("everyone");
                std::optional<bj::value> body =
                    bj::object{{"content", toJsonText(in[0].toStringValue())},
                               {"allowed_mentions", bj::object{{"parse", std::move(parse)}}}};
                // The channel id is encoded by discordPath: "123" gives "POST
                // /channels/123/messages", and an id such as "1/../x" cannot leave that route.
                QString route =
                    "POST " + discordPath("/channels/%1/messages", {in[1].toStringValue()});
                // Discord's answer body is discarded; success gives no outputs.
                co_await request(discord.context().api, route, bot, std::move(body));
                co_return Record{};
            }),
        "Posts a message in a Discord channel as the chosen bot. Mentions of users and roles "
        "never ping. Fails the run when no bot is chosen or Discord refuses."));

    discord.createSchema(described(
        asyncExecNode(
            "Get Discord User", NodeChoice{discord.accountProperty()},
            {{"userId", text, "User ID", kUserId}},
            {{"username", text, "UserName", kUserName},
             {"avatarId", maybeText, "Avatar ID", kAvatarId},
             {"bannerId", maybeText, "Banner ID", kBannerId}},
            [&discord, text, maybeText](const Value& chosen, Values in) -> Task<Record> {
                // The username pin is plain text, so a missing or non-text username fails the run,
                // while avatar and banner take an optional text.
                QString route = "GET " + discordPath("/users/%1", {in[0].toStringValue()});
                bj::value user = co_await accountRequest(discord, chosen, route);
                co_return Record{
                    {"username", outputOf(fieldAt(user, {"username"}), text, "username")},
                    {"avatarId", outputOf(fieldAt(user, {"avatar"}), maybeText, "avatar")},
                    {"bannerId", outputOf(fieldAt(user, {"banner"}), maybeText, "banner")}};
            }),
        "Looks up a Discord user by ID with the chosen account." + kAccountFails));

    discord.createSchema(described(
        asyncExecNode(
            "Get Discord Guild User", NodeChoice{discord.accountProperty()},
            {{"guildId", text, "Guild ID", kGuildId}, {"userId", text, "User ID", kUserId}},
            {{"username", maybeText, "UserName", kUserName},
             {"displayName", maybeText, "Display Name", "The name the server shows for them"},
             {"avatarId", maybeText, "Avatar ID", kAvatarId},
             {"bannerId", maybeText, "Banner ID", kBannerId},
             {"nick", maybeText, "Nickname", "Their nickname on the server, if set"},
             {"roles", listOf(text), "Roles", kRoleIds}},
            [&discord, text, maybeText](const Value& chosen, Values in) -> Task<Record> {
                QString route =
                    "GET " + discordPath("/guilds/%1/members/%2",
                                         {in[0].toStringValue(), in[1].toStringValue()});
                bj::value member = co_await accountRequest(discord, chosen, route);
                // The name the guild shows: the nickname, else the global name, else the user name.
                bj::value displayName = fieldAt(member, {"nick"});
                for (const char* fallback : {"global_name", "username"})
                    if (displayName.is_null()) displayName = fieldAt(member, {"user", fallback});
                co_return Record{
                    {"username",
                     outputOf(fieldAt(member, {"user", "username"}), maybeText, "user.username")},
                    {"displayName", outputOf(displayName, maybeText, "display name")},
                    {"avatarId",
                     outputOf(fieldAt(member, {"user", "avatar"}), maybeText, "user.avatar")},
                    {"bannerId",
                     outputOf(fieldAt(member, {"user", "banner"}), maybeText, "user.banner")},
                    {"nick", outputOf(fieldAt(member, {"nick"}), maybeText, "nick")},
                    {"roles", outputOf(fieldAt(member, {"roles"}), listOf(text), "roles")}};
            }),
        "Looks up a member of a Discord server with the chosen account: their names and "
        "roles there." +
            kAccountFails));

    discord.createSchema(described(
        asyncExecNode(
            "Get Discord Role By Id", NodeChoice{discord.accountProperty()},
            {{"guildId", text, "Guild ID", kGuildId},
             {"roleIdIn", text, "Role ID", "The role's ID (a long number)"}},
            {{"name", text, "Name", "The role's name"},
             {"roleIdOut", text, "Role ID", "The role's ID"},
             {"position", intType(), "Position", "Its place in the server's list of roles"},
             {"mentionable", boolType(), "Mentionable", "Whether anyone may mention it"},
             {"permissions", text, "Permissions", "What it allows, as Discord's number"}},
            [&discord, text](const Value& chosen, Values in) -> Task<Record> {
                // Fetches all of the server's roles and searches them for the id.
                QString route = "GET " + discordPath("/guilds/%1/roles", {in[0].toStringValue()});
                bj::value roles = co_await accountRequest(discord, chosen, route);
                // An answer that is not a list throws instead of giving an empty result.
                if (!roles.is_array())
                    throw Error(QString("Discord's answer to %1 is no list").arg(route));
                const bj::value wanted = toJsonText(in[1].toStringValue());
                for (const bj::value& role : roles.get_array()) {
                    // Ids are compared as JSON strings, so the typed id must match exactly: "42"
                    // matches only an id of "42", and a numeric id never matches.
                    if (fieldAt(role, {"id"}) != wanted) continue;
                    co_return Record{
                        {"name", outputOf(fieldAt(role, {"name"}), text, "name")},
                        {"roleIdOut", outputOf(fieldAt(role, {"id"}), text, "id")},
                        {"position", outputOf(fieldAt(role, {"position"}), intType(), "position")},
                        {"mentionable",
                         outputOf(fieldAt(role, {"mentionable"}), boolType(), "mentionable")},
                        {"permissions",
                         outputOf(fieldAt(role, {"permissions"}), text, "permissions")}};
                }
                co_return Record{}; // no such role: no output
            }),
        "Looks up a role of a Discord server by ID with the chosen account; the outputs stay "
        "empty when the server has no such role." +
            kAccountFails));
}

void declareWebhookNode(DiscordPackage& discord) {
    const TypePtr text = stringType();
    discord.createSchema(described(
        asyncExecNode(
            "Send Discord Webhook",
            {{"webhookUrl", text, "Webhook URL",
              "The webhook's address from the channel's settings"},
             {"content", text, "Message", "The text to post"},
             {"username", text, "Username", "The name to post under; empty: the webhook's"},
             {"avatarUrl", text, "Avatar URL",
              "A picture's address to post with; empty: the webhook's"},
             {"tts", boolType(), "TTS", "Whether Discord reads it aloud"}},
            {{"status", intType(), "Status", "Discord's HTTP status, 204 when posted"}},
            [&discord](Values in) -> Task<Values> {
                // Inputs by position: 0 the address, 1 the text, 2 the username, 3 the avatar
                // address, 4 the TTS flag. An empty username or avatar is left out, so the
                // webhook's own one applies.
                std::vector<std::pair<QString, QString>> fields{{"content", in[1].toStringValue()}};
                if (QString avatar = in[3].toStringValue(); !avatar.isEmpty())
                    fields.emplace_back("avatar_url", avatar);
                if (QString username = in[2].toStringValue(); !username.isEmpty())
                    fields.emplace_back("username", username);
                // tts is sent only when set, as the text "true".
                if (in[4].toBool()) fields.emplace_back("tts", "true");
                MultipartForm form = multipartForm(fields);
                FetchRequest post;
                // The address is used as typed, not through discordPath, and no Authorization
                // header is sent.
                post.url = in[0].toStringValue();
                post.method = "POST";
                post.headers = {{"Content-Type", QString::fromLatin1(form.contentType)}};
                post.body = std::move(form.body);
                FetchResponse response = co_await discord.context().fetch(std::move(post));
                // Any status, refusals included, becomes the output; only a fetch that throws ends
                // the run.
                co_return Values{int64_t(response.status)};
            }),
        "Posts a message in a Discord channel through its webhook; no bot or account needed. "
        "Fails the run only when the address cannot be reached."));
}

// A MESSAGE_CREATE dispatch's data as the node's outputs. The member is absent for direct
// and webhook messages: no nickname and no roles then.
Record messageRecord(const bj::value& message) {
    const TypePtr text = stringType(), maybeText = optionOf(stringType());
    bj::value roles = fieldAt(message, {"member", "roles"});
    // Absent roles become an empty list, so direct and webhook messages give no roles instead of a
    // repaired misfit.
    if (roles.is_null()) roles = bj::array();
    // What Discord sent is read leniently: a member of another shape takes its default and
    // is logged, the message still goes on.
    return Record{
        {"message", outputOf(fieldAt(message, {"content"}), text, "content", Misfit::Repair)},
        {"channelId",
         outputOf(fieldAt(message, {"channel_id"}), text, "channel_id", Misfit::Repair)},
        {"username", outputOf(fieldAt(message, {"author", "username"}), text, "author.username",
                              Misfit::Repair)},
        {"userId", outputOf(fieldAt(message, {"author", "id"}), text, "author.id", Misfit::Repair)},
        {"nickname",
         outputOf(fieldAt(message, {"member", "nick"}), maybeText, "member.nick", Misfit::Repair)},
        {"guildId",
         outputOf(fieldAt(message, {"guild_id"}), maybeText, "guild_id", Misfit::Repair)},
        {"roles", outputOf(roles, listOf(text), "member.roles", Misfit::Repair)}};
}

void declareMessageNode(DiscordPackage& discord) {
    const TypePtr text = stringType(), maybeText = optionOf(stringType());
    // Names and order match the keys messageRecord returns.
    const std::vector<PinSpec> outputs{
        {"message", text, "Message", "The message's text"},
        {"channelId", text, "Channel ID", "The channel it was posted in"},
        {"username", text, "Username", "The author's account name"},
        {"userId", text, "User ID", "The author's ID"},
        {"nickname", maybeText, "Nickname", "The author's nickname on the server, if set"},
        {"guildId", maybeText, "Guild ID", "The server, none for direct messages"},
        {"roles", listOf(text), "Roles", "The IDs of the author's roles on the server"}};
    // The listener hands each message on as JSON text; the run reads the outputs from it.
    auto listen = [&discord](const Value& chosen, EmitFn emit) {
        // Throws when no bot is chosen or it is not loaded, and when its session is neither live
        // nor reconnecting, so listening can only start while the bot is connected.
        std::optional<QString> botId = DiscordPackage::chosenId(chosen);
        if (!botId || !discord.context().auth.bot(*botId)) throw Error("No bot available");
        GatewaySession* session = discord.context().gateway.session(*botId);
        if (!session) throw Error("Gateway not conneted");
        return session->dispatched().connect(
            [emit = std::move(emit)](const QString& event, const bj::object& data) {
                // Plain messages only: no replies, joins, pins or other system messages.
                const bj::value* type = data.if_contains("type");
                // A missing or non-numeric type drops the message too. Kept messages are
                // serialized, so the emitted value is plain text that the run parses back.
                if (event == "MESSAGE_CREATE" && type && type->is_number() &&
                    type->to_number<double>() == 0)
                    emit(Value(QString::fromStdString(bj::serialize(data))));
            });
    };
    discord.createSchema(described(
        chosenEventNode("Discord Message", discord.botProperty(), outputs, listen,
                        [](const Value& data) {
                            // Text that is not a JSON object throws, which ends the run.
                            auto message = jsonObjectOfText(data.toStringValue());
                            if (!message) throw Error("The message is not JSON");
                            return messageRecord(*message);
                        }),
        "Runs for each plain message posted where the chosen bot can read, replies and system "
        "messages aside. Nothing runs while the bot is not connected."));
}

} // namespace

// Registers all six node schemas: four request nodes, the webhook node and the message event.
void declareDiscordNodes(DiscordPackage& discord) {
    declareRequestNodes(discord);
    declareWebhookNode(discord);
    declareMessageNode(discord);
}

} // namespace lattiscope

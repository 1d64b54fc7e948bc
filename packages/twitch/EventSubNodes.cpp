/*
 * Declares one node schema for each EventSub subscription type that this package listens to, plus
 * one for chat notifications. eventSubNodes returns the table of rows, each a name, subscription
 * type, description, output list and optional adjust function. declareEventSubNodes wraps each row
 * in a reader that copies the event, applies the adjust, and reads every output by its dotted
 * field path. eventSubSchema turns a row into pins, a listener on the chosen account's live
 * session that forwards matching events as JSON text, and a run that parses that text back and
 * calls the reader.
 */
#include "packages/twitch/EventSubNodes.h"

#include "core/schemas/SchemaHelpers.h"
#include "core/values/JsonFields.h"
#include "core/values/ValueJson.h"
#include "packages/twitch/twitch.h"

#include <boost/json/serialize.hpp>
#include <map>

namespace lattiscope {

namespace bj = boost::json;

// Walks a dotted path one key at a time. For "reward.cost", it takes event["reward"], requires it
// to be an object, and returns a copy of its "cost". A missing key at any step, or a non-object
// part way along, gives null, and the output converter then meets null.
bj::value memberAt(const bj::object& event, std::string_view path) {
    const bj::object* object = &event;
    while (true) {
        // When there is no dot, substr(0, npos) is the whole remaining path, and this step is the
        // last one.
        size_t dot = path.find('.');
        const bj::value* member = object->if_contains(path.substr(0, dot));
        if (!member) return nullptr;
        if (dot == std::string_view::npos) return *member;
        object = member->if_object();
        if (!object) return nullptr;
        // Drops the key just used and its dot. "a.b.c" becomes "b.c", then "c".
        path.remove_prefix(dot + 1);
    }
}

// Every reader in these files converts through this one call. All outputs are therefore converted
// in Misfit::Repair mode and carry their output id.
Value outputFromJson(const bj::value& json, const EventSubOutput& output) {
    return valueFromJson(json, output.type, Misfit::Repair, output.id);
}

namespace {

// Prepares an event whose shape differs from what its outputs read.
using AdjustFn = void (*)(bj::object& event);

// One row of the node table: the node's display name, the subscription type whose notifications it
// hears, its description, and the outputs read from each event.
struct EventSubNode {
    QString name;
    QString subscription;
    QString description;
    std::vector<EventSubOutput> outputs;
    // Left null for rows whose events can be read as they arrive.
    AdjustFn adjust = nullptr;
};

// A hype train contribution's type as the enum variant of the same name.
void contributionTypes(bj::object& event) {
    // Rewrites a contribution's "type" string as {"variant": type}, so that an enum-typed
    // contribution field can read it. For example, {"type":"T"} becomes {"type":{"variant":"T"}}.
    // Values that are not objects are left alone.
    auto asVariant = [](bj::value& contribution) {
        if (bj::object* object = contribution.if_object())
            (*object)["type"] = bj::object{{"variant", (*object)["type"]}};
    };
    // Top contributions are rewritten only when they arrive as an array. Any other shape is left
    // for the converter.
    if (bj::array* top = event["top_contributions"].if_array())
        for (bj::value& contribution : *top)
            asVariant(contribution);
    // operator[] inserts a null last_contribution when it is absent, and asVariant skips that
    // null, so the output then reads null.
    asVariant(event["last_contribution"]);
}

// An anonymous cheer has no user.
void anonymousCheerer(bj::object& event) {
    // A missing user_id is also caught, because operator[] first inserts it as null. After this
    // step the user fields are strings, so the text outputs read "Anonymous" and empty names
    // instead of null.
    if (event["user_id"].is_null()) event["user_id"] = "Anonymous";
    for (const char* key : {"user_login", "user_name"})
        if (event[key].is_null()) event[key] = "";
}

// A limit that is off gives none.
void enabledLimitsOnly(bj::object& event) {
    // A limit object whose is_enabled is exactly false is replaced by null. The ".value" and
    // ".seconds" paths in reward() then stop at a non-object and give null, so the optional output
    // is empty. For example, {"is_enabled":false,"value":5} yields no Max Per Stream. A limit with
    // no is_enabled member is kept. Keys that are absent are inserted as null by operator[].
    for (const char* key : {"max_per_stream", "max_per_user_per_stream", "global_cooldown"})
        if (bj::object* limit = event[key].if_object())
            if (const bj::value* on = limit->if_contains("is_enabled"); on && *on == false)
                event[key] = nullptr;
}

// Wraps the status string so the enumOf(t.predictionStatus) output can read it as a variant. A
// missing status becomes {"variant": null}.
void predictionStatus(bj::object& event) {
    event["status"] = bj::object{{"variant", event["status"]}};
}

// Output lists shared by several events are built once below and copied into each row that uses
// them. Only the rows that name an adjust function have their events reshaped before reading.
std::vector<EventSubNode> eventSubNodes(const EventSubTypes& t) {
    const TypePtr text = stringType(), whole = intType(), flag = boolType();
    const TypePtr maybeText = optionOf(text), maybeWhole = optionOf(whole);
    // The two limit outputs take their ids as parameters because the rows differ. Add uses
    // maxPerStream and maxUserPerStreamValue, while Update and Remove use maxPerStreamValue and
    // maxUserPerStream. Each of the four ids has a pin text.
    auto reward = [&](QString perStream, QString perUser) -> std::vector<EventSubOutput> {
        return {{"id", "ID", text, "id"},
                {"enabled", "Enabled", flag, "is_enabled"},
                {"paused", "Paused", flag, "is_paused"},
                {"inStock", "In Stock", flag, "is_in_stock"},
                {"title", "Title", text, "title"},
                {"cost", "Cost", whole, "cost"},
                {"prompt", "Prompt", text, "prompt"},
                {"inputRequired", "Input Required", flag, "is_user_input_required"},
                {"skipQueue", "Skip Request Queue", flag, "should_redemptions_skip_request_queue"},
                {"cooldownExpire", "Cooldown Expire Timestamp", maybeText, "cooldown_expires_at"},
                {"redemptTotalStream", "Current Stream Total Redemptions", maybeWhole,
                 "redemptions_redeemed_current_stream"},
                {perStream, "Max Per Stream", maybeWhole, "max_per_stream.value"},
                {perUser, "Max User Per Stream", maybeWhole, "max_per_user_per_stream.value"},
                {"globalCooldown", "Global Cooldown", maybeWhole, "global_cooldown.seconds"},
                {"backgroundColor", "Background Color", text, "background_color"}};
    };
    // Used unchanged by both moderator add and moderator remove.
    const std::vector<EventSubOutput> moderator{{"userId", "userID", text, "user_id"},
                                                {"userLogin", "Username", text, "user_login"}};
    // The choice type is a parameter because poll begin declares its choices with
    // t.pollBeginChoice, while progress and end use t.choice.
    auto poll = [&](TypePtr choice) -> std::vector<EventSubOutput> {
        return {{"title", "Title", text, "title"},
                {"choices", "Choices", listOf(choice), "choices"},
                {"channelPointVotingEnabled", "Channel Point Voting Enabled", flag,
                 "channel_points_voting.is_enabled"},
                {"channelPointVotingCost", "Channel Point Voting Cost", whole,
                 "channel_points_voting.amount_per_vote"}};
    };
    const std::vector<EventSubOutput> predictionProgress{
        {"title", "Title", text, "title"},
        {"outcomes", "Outcomes", listOf(t.outcomesProgress), "outcomes"}};
    // Prediction end extends the progress outputs with the winner and the status. The status is an
    // enum, so this row is paired with predictionStatus.
    auto predictionEnd = predictionProgress;
    predictionEnd.push_back(
        {"winningOutcomeId", "Winning Outcome ID", maybeText, "winning_outcome_id"});
    predictionEnd.push_back({"status", "Status", enumOf(t.predictionStatus), "status"});
    // Shared by hype train begin and progress, both of which run contributionTypes first so that a
    // contribution's type reads as a variant.
    const std::vector<EventSubOutput> hypeTrain{
        {"total", "Total", whole, "total"},
        {"progress", "Progress", whole, "progress"},
        {"goal", "Goal", whole, "goal"},
        {"level", "Level", whole, "level"},
        {"topContributions", "Top Contributions", listOf(t.contribution), "top_contributions"},
        // Version 2 of the hype train events no longer names the last contribution.
        {"lastContribution", "Last Contribution", t.contribution, "last_contribution"}};
    // Shared by channel.subscribe and channel.subscription.end.
    const std::vector<EventSubOutput> subscribe{{"userId", "userID", text, "user_id"},
                                                {"userLogin", "Username", text, "user_login"},
                                                {"tier", "Tier", text, "tier"},
                                                {"isGift", "Gifted", flag, "is_gift"}};
    const std::vector<EventSubOutput> goal{
        {"id", "Id", text, "id"},
        {"type", "Type", text, "type"},
        {"description", "Description", text, "description"},
        {"currentAmount", "Current Amount", whole, "current_amount"},
        {"targetAmount", "Target Amount", whole, "target_amount"},
        {"startedAt", "Started At", text, "started_at"}};
    // Goal end extends the goal outputs with whether the target was reached and when the goal
    // ended.
    auto goalEnd = goal;
    goalEnd.push_back({"isAchieved", "Is Achieved", flag, "is_achieved"});
    goalEnd.push_back({"endedAt", "Ended At", text, "ended_at"});
    const std::vector<EventSubOutput> clearUser{
        {"targetUserId", "User ID", text, "target_user_id"},
        {"targetUserName", "UserName", text, "target_user_name"},
        {"targetUserLogin", "User Login", text, "target_user_login"}};
    // A single deleted message carries the same user fields as a clear plus the message's id.
    auto messageDeleted = clearUser;
    messageDeleted.push_back({"messageId", "Message ID", text, "message_id"});

    // Stream offline and chat clear have no outputs. Their pin list is empty and their reader
    // returns an empty Record.
    return {
        {"User Banned",
         "channel.ban",
         "Runs when a user is banned or timed out in the channel.",
         {{"channelId", "Channel ID", text, "broadcaster_user_id"},
          {"channelName", "Channel Name", text, "broadcaster_user_login"},
          {"modId", "Mod Who Banned ID", text, "moderator_user_id"},
          {"modName", "Mod Who Banned Name", text, "moderator_user_login"},
          {"bannedUserID", "Banned User ID", text, "user_id"},
          {"bannedUserLogin", "Banned Username", text, "user_login"},
          {"reason", "Ban Reason", text, "reason"},
          {"permanent", "Perma Ban", flag, "is_permanent"},
          {"ends", "End Time", maybeText, "ends_at"}}},
        {"User Unbanned",
         "channel.unban",
         "Runs when a user's ban or timeout is lifted.",
         {{"userId", "User ID", text, "user_id"},
          {"userLogin", "User Name", text, "user_login"},
          {"modName", "Mod Name", text, "moderator_user_login"},
          {"modId", "Mod ID", text, "moderator_user_id"}}},
        {"Moderator Add", "channel.moderator.add",
         "Runs when a user is made a moderator of the channel.", moderator},
        {"Moderator Remove", "channel.moderator.remove",
         "Runs when a user's moderator role is taken away.", moderator},
        {"Channel Point Reward Add", "channel.channel_points_custom_reward.add",
         "Runs when a channel points reward is made.",
         reward("maxPerStream", "maxUserPerStreamValue")},
        {"Channel Point Reward Updated", "channel.channel_points_custom_reward.update",
         "Runs when a channel points reward is changed.",
         reward("maxPerStreamValue", "maxUserPerStream"), enabledLimitsOnly},
        {"Channel Point Reward Removed", "channel.channel_points_custom_reward.remove",
         "Runs when a channel points reward is deleted.",
         reward("maxPerStreamValue", "maxUserPerStream")},
        {"Channel Points Automatic Redemption Redeemed",
         "channel.channel_points_automatic_reward_redemption.add",
         "Runs when a viewer spends points on one of Twitch's built-in rewards, such as "
         "highlighting a message.",
         {{"rewardId", "Reward ID", text, "reward.type"},
          {"userId", "User ID", text, "user_id"},
          {"userLogin", "User Login", text, "user_login"},
          {"userName", "User Name", text, "user_name"},
          {"text", "Text", text, "message.text"},
          {"emotes", "emotes", optionOf(listOf(t.emotes)), "message.emotes"}}},
        {"Channel Point Reward Redeemed",
         "channel.channel_points_custom_reward_redemption.add",
         "Runs when a viewer redeems one of the channel's own points rewards.",
         {{"id", "Redemption ID", text, "id"},
          {"userId", "User ID", text, "user_id"},
          {"userLogin", "User Login", text, "user_login"},
          {"userName", "User Name", text, "user_name"},
          {"userInput", "User Input", text, "user_input"},
          {"status", "Status", text, "status"},
          {"rewardId", "Reward Id", text, "reward.id"},
          {"rewardTitle", "Reward Title", text, "reward.title"},
          {"rewardCost", "Reward Cost", whole, "reward.cost"},
          {"rewardPrompt", "Reward Prompt", text, "reward.prompt"}}},
        {"Channel Poll Begin", "channel.poll.begin", "Runs when a poll starts.",
         poll(t.pollBeginChoice)},
        {"Channel Poll Progress", "channel.poll.progress", "Runs as votes come in on a poll.",
         poll(t.choice)},
        {"Channel Poll End", "channel.poll.end", "Runs when a poll ends.", poll(t.choice)},
        {"Channel Prediction Begin",
         "channel.prediction.begin",
         "Runs when a prediction starts.",
         {{"title", "Title", text, "title"},
          {"outcomes", "Outcomes", listOf(t.outcomesBegin), "outcomes"}}},
        {"Channel Prediction Progress", "channel.prediction.progress",
         "Runs as viewers bet on a prediction.", predictionProgress},
        {"Channel Prediction Lock", "channel.prediction.lock",
         "Runs when a prediction stops taking bets.", predictionProgress},
        {"Channel Prediction End", "channel.prediction.end",
         "Runs when a prediction is resolved or cancelled.", predictionEnd, predictionStatus},
        {"Channel Hype Train Begin", "channel.hype_train.begin", "Runs when a hype train starts.",
         hypeTrain, contributionTypes},
        {"Channel Hype Train Progress", "channel.hype_train.progress",
         "Runs as a hype train gathers points.", hypeTrain, contributionTypes},
        {"Channel Hype Train End",
         "channel.hype_train.end",
         "Runs when a hype train ends.",
         {{"total", "Total", whole, "total"},
          {"level", "Level", whole, "level"},
          {"topContributions", "Top Contributions", listOf(t.contribution), "top_contributions"},
          {"cooldownEndsAt", "CooldownEndsAt", text, "cooldown_ends_at"}},
         contributionTypes},
        {"Channel Updated",
         "channel.update",
         "Runs when the channel's title, category or labels change.",
         {{"channelId", "Channel ID", text, "broadcaster_user_id"},
          {"channelLogin", "Channel Name", text, "broadcaster_user_login"},
          {"title", "Title", text, "title"},
          {"categoryId", "Category Id", text, "category_id"},
          {"categoryName", "Category Name", text, "category_name"},
          {"contentClassificationLabels", "Classification Labels", listOf(text),
           "content_classification_labels"}}},
        {"Channel Subscribe", "channel.subscribe",
         "Runs when someone subscribes to the channel, or is gifted a subscription.", subscribe},
        {"Channel Subscribe End", "channel.subscription.end", "Runs when a subscription ends.",
         subscribe},
        {"Subscription Gift",
         "channel.subscription.gift",
         "Runs when someone gifts subscriptions to the channel's viewers.",
         {{"userId", "userID", text, "user_id"},
          {"userLogin", "Username", text, "user_login"},
          {"tier", "Tier", text, "tier"},
          {"total", "Total", whole, "total"},
          {"cumulative", "Cumulative Total", maybeWhole, "cumulative_total"},
          {"anonymous", "Anonymous", flag, "is_anonymous"}}},
        {"Subscription Message",
         "channel.subscription.message",
         "Runs when a subscriber shares their resubscription in chat.",
         {{"userId", "userID", text, "user_id"},
          {"userLogin", "Username", text, "user_login"},
          {"tier", "Tier", text, "tier"},
          {"message", "Message", text, "message.text"},
          {"streak", "Streak Months", maybeWhole, "streak_months"},
          {"cumulative", "Cumulative Months", whole, "cumulative_months"},
          {"duration", "Duration Months", whole, "duration_months"}}},
        {"Whisper Received",
         "user.whisper.message",
         "Runs when the chosen account receives a whisper.",
         {{"fromUserId", "From User ID", text, "from_user_id"},
          {"fromUserLogin", "From User Login", text, "from_user_login"},
          {"fromUserName", "From User Name", text, "from_user_name"},
          {"whisperId", "Whisper ID", text, "whisper_id"},
          {"whisperText", "Whisper Message", text, "whisper.text"}}},
        {"Cheers",
         "channel.cheer",
         "Runs when someone cheers bits in the channel.",
         {{"userId", "userID", text, "user_id"},
          {"userLogin", "Username", text, "user_login"},
          {"displayName", "Display Name", text, "user_name"},
          {"anonymous", "Anonymous", flag, "is_anonymous"},
          {"message", "Message", text, "message"},
          {"bits", "Bits", whole, "bits"}},
         anonymousCheerer},
        {"Raid",
         "channel.raid",
         "Runs when another channel raids this one.",
         {{"userId", "userID", text, "from_broadcaster_user_id"},
          {"userLogin", "Username", text, "from_broadcaster_user_login"},
          {"viewers", "Viewers", whole, "viewers"}}},
        {"Ad Break Begin",
         "channel.ad_break.begin",
         "Runs when an ad break starts on the channel.",
         {{"length", "Length (seconds)", whole, "duration_seconds"},
          {"isAutomatic", "Automatic", flag, "is_automatic"}}},
        {"User Followed",
         "channel.follow",
         "Runs when someone follows the channel.",
         {{"userID", "User ID", text, "user_id"},
          {"userLogin", "Username", text, "user_login"},
          {"username", "Display Name", text, "user_name"}}},
        {"Channel Shoutout Received",
         "channel.shoutout.receive",
         "Runs when another channel gives this one a shoutout.",
         {{"viewerCount", "Viewer Count", whole, "viewer_count"},
          {"startedAt", "Started At", text, "started_at"}}},
        {"Channel Goal Begin", "channel.goal.begin", "Runs when a creator goal starts.", goal},
        {"Channel Goal Progress", "channel.goal.progress", "Runs as a creator goal moves.", goal},
        {"Channel Goal End", "channel.goal.end", "Runs when a creator goal ends.", goalEnd},
        {"Stream Online",
         "stream.online",
         "Runs when the channel goes live.",
         {{"id", "Id", text, "id"},
          {"type", "Type", text, "type"},
          {"startedAt", "Started At", text, "started_at"}}},
        {"Stream Offline", "stream.offline", "Runs when the channel's stream ends.", {}},
        {"Channel Chat Clear User Messages", "channel.chat.clear_user_messages",
         "Runs when all of one user's messages are removed from chat (a ban or timeout).",
         clearUser},
        {"Chat Message Deleted Eventsub", "channel.chat.message_delete",
         "Runs when a moderator deletes a single chat message.", messageDeleted},
        {"Channel Chat Clear",
         "channel.chat.clear",
         "Runs when a moderator clears the whole chat.",
         {}},
    };
}

// What an output carries, by id: the events share their outputs' ids and meanings.
QString eventSubPinText(const QString& id) {
    // Built once on first call. A function-local static is initialised only once, even across
    // threads.
    static const std::map<QString, QString> texts{
        {"id", "Its ID"},
        {"enabled", "Whether the reward is on"},
        {"paused", "Whether redeeming is paused"},
        {"inStock", "Whether it can be redeemed now"},
        {"title", "The title"},
        {"cost", "Points it costs"},
        {"prompt", "The text viewers see with it"},
        {"inputRequired", "Whether viewers must type a text"},
        {"skipQueue", "Whether redemptions are fulfilled at once"},
        {"cooldownExpire", "When its cooldown ends, if cooling down"},
        {"redemptTotalStream", "Redemptions this stream"},
        {"maxPerStream", "Redemptions allowed per stream, if limited"},
        {"maxPerStreamValue", "Redemptions allowed per stream, if limited"},
        {"maxUserPerStream", "Redemptions allowed per viewer per stream, if limited"},
        {"maxUserPerStreamValue", "Redemptions allowed per viewer per stream, if limited"},
        {"globalCooldown", "Seconds between redemptions, if limited"},
        {"backgroundColor", "Its colour, as #RRGGBB"},
        {"userId", "The user's ID"},
        {"userLogin", "The user's login name"},
        {"userName", "The user's display name"},
        {"choices", "The choices and their votes"},
        {"channelPointVotingEnabled", "Whether extra votes can be bought with points"},
        {"channelPointVotingCost", "Points per extra vote"},
        {"outcomes", "The outcomes and their bets"},
        {"winningOutcomeId", "The outcome that won, if one did"},
        {"status", "How it stands"},
        {"total", "The total"},
        {"progress", "Points in this level"},
        {"goal", "Points needed for this level"},
        {"level", "The level reached"},
        {"topContributions", "The largest contributions"},
        {"lastContribution", "The latest contribution"},
        {"tier", "1000, 2000 or 3000 (tiers 1 to 3)"},
        {"isGift", "True when it was a gift"},
        {"type", "The kind"},
        {"description", "The goal's text"},
        {"currentAmount", "How far it has come"},
        {"targetAmount", "Where it ends"},
        {"startedAt", "When it started"},
        {"isAchieved", "True when the target was reached"},
        {"endedAt", "When it ended"},
        {"targetUserId", "The user's ID"},
        {"targetUserName", "The user's display name"},
        {"targetUserLogin", "The user's login name"},
        {"messageId", "The message's ID"},
        {"channelId", "The channel's ID"},
        {"channelName", "The channel's login name"},
        {"modId", "The moderator's ID"},
        {"modName", "The moderator's login name"},
        {"bannedUserID", "The banned user's ID"},
        {"bannedUserLogin", "The banned user's login name"},
        {"reason", "Why, as given"},
        {"permanent", "True for a ban, false for a timeout"},
        {"ends", "When a timeout ends"},
        {"rewardId", "The reward's ID (or kind)"},
        {"text", "The text they wrote"},
        {"emotes", "The emotes in it, if any"},
        {"userInput", "The text they typed, if asked"},
        {"rewardTitle", "The reward's title"},
        {"rewardCost", "Points it cost"},
        {"rewardPrompt", "The reward's text"},
        {"cooldownEndsAt", "When the next hype train can start"},
        {"channelLogin", "The channel's login name"},
        {"categoryId", "The category's ID"},
        {"categoryName", "The category (game) name"},
        {"contentClassificationLabels", "The content labels set"},
        {"cumulative", "The total over time, if shared"},
        {"anonymous", "True when given anonymously"},
        {"message", "The message"},
        {"streak", "Months in a row, if shared"},
        {"duration", "Months bought"},
        {"fromUserId", "The sender's ID"},
        {"fromUserLogin", "The sender's login name"},
        {"fromUserName", "The sender's display name"},
        {"whisperId", "The whisper's ID"},
        {"whisperText", "The whisper's text"},
        {"displayName", "The name shown in chat"},
        {"bits", "How many bits"},
        {"viewers", "How many viewers came"},
        {"length", "Its length in seconds"},
        {"isAutomatic", "True when Twitch started it by schedule"},
        {"userID", "The user's ID"},
        {"username", "The user's display name"},
        {"viewerCount", "Viewers of the channel that gave it"},
        {"broadcaster", "The channel"},
        {"chatter", "Who it is about"},
        {"chatterAnonymous", "True when anonymous"},
        {"color", "Their name's colour in chat"},
        {"badges", "Their chat badges"},
        {"systemMessage", "The text Twitch shows for it"},
        {"messageid", "The message's ID"},
        {"noticeType", "The kind of notice"},
        {"notice", "The notice's details"},
    };
    // Texts are keyed by output id alone, so an id shared by several events shares one text. For
    // example, "status" reads "How it stands" for both a redemption and a prediction. An id with
    // no entry gives an empty text.
    auto found = texts.find(id);
    return found == texts.end() ? QString() : found->second;
}

using Read = std::function<Record(const bj::object& event)>;

// An event node: its listener hears the notifications of its type on the chosen account's
// session and hands each event on as JSON text; the run reads the outputs from it.
NodeSchema eventSubSchema(TwitchPackage& twitch, QString name, QString subscription,
                          const QString& description, std::vector<EventSubOutput> outputs,
                          Read read) {
    // Pins follow the order of the outputs, with each pin's text looked up by the output's id.
    std::vector<PinSpec> pins;
    for (const EventSubOutput& out : outputs)
        pins.push_back({out.id, out.type, out.name, eventSubPinText(out.id)});
    // twitch is captured by reference, so the package must outlive every schema made here. The
    // subscription type is copied in.
    auto listen = [&twitch, subscription](const Value& chosen, EmitFn emit) {
        // Only an Option value names an account. Any other kind, or None, leaves the session null.
        Option<Value> userId = chosen.kind() == ValueKind::Option ? chosen.toOption() : None;
        EventSubSession* session =
            userId.isSome() ? twitch.context().eventSub.liveSession(userId.unwrap().toStringValue())
                            : nullptr;
        // liveSession is null until the account's session has been welcomed, so listening fails
        // until the connection is up.
        if (!session) throw Error("No account available");
        // The filter runs for every notification on the session and emits only those whose type
        // equals this node's subscription. The connection it returns is what listen hands back.
        return session->notified().connect(
            [subscription, emit = std::move(emit)](const QString& type, const bj::object& event) {
                // The event crosses to the run as serialized JSON text and is parsed back into an
                // object at the run step.
                if (type == subscription) emit(Value(QString::fromStdString(bj::serialize(event))));
            });
    };
    return described(chosenEventNode(std::move(name), twitch.accountProperty(), std::move(pins),
                                     listen,
                                     [read = std::move(read)](const Value& data) {
                                         // Text that is not a JSON object fails the run before the
                                         // reader sees it.
                                         auto event = jsonObjectOfText(data.toStringValue());
                                         if (!event) throw Error("The event is not a JSON object");
                                         return read(*event);
                                     }),
                     description + " Nothing runs while the chosen account's event connection "
                                   "is not up.");
}

} // namespace

void declareEventSubNodes(TwitchPackage& twitch) {
    // The types are held in a shared_ptr because the chat notification reader copies the pointer
    // and is called long after this function returns.
    auto types = std::make_shared<EventSubTypes>(EventSubTypes::declare(twitch));
    // Rows are taken by non-const reference so their outputs can be moved into the schema. read is
    // built first, from a copy of row.outputs. If the move came before it, the reader would
    // capture an empty list and read nothing.
    for (EventSubNode& row : eventSubNodes(*types)) {
        Read read = [outputs = row.outputs, adjust = row.adjust](const bj::object& event) {
            // The event is const and may be shared by several listeners, so the adjust edits a
            // private copy.
            bj::object adjusted = event;
            if (adjust) adjust(adjusted);
            Record record;
            // Each output is read by its dotted field path. A missing member gives null, which the
            // converter then handles.
            for (const EventSubOutput& output : outputs)
                record.set(output.id, outputFromJson(memberAt(adjusted, output.field), output));
            return record;
        };
        twitch.createSchema(eventSubSchema(twitch, row.name, row.subscription, row.description,
                                           std::move(row.outputs), std::move(read)));
    }
    // Chat notification is declared apart from the table because its outputs depend on the notice
    // type. chatNotificationRecord reads it instead of the per-field reader.
    twitch.createSchema(eventSubSchema(
        twitch, "Channel Chat Notification", "channel.chat.notification",
        "Runs for each notice Twitch posts in chat: subscriptions, gifts, raids, announcements "
        "and the like.",
        chatNotificationOutputs(*types),
        [types](const bj::object& event) { return chatNotificationRecord(*types, event); }));
}

} // namespace lattiscope

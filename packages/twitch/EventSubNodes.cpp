#include "packages/twitch/EventSubNodes.h"

#include "core/JsonFields.h"
#include "core/SchemaHelpers.h"
#include "core/ValueJson.h"
#include "packages/twitch/twitch.h"

#include <boost/json/serialize.hpp>

namespace lattiscope {

namespace bj = boost::json;

bj::value memberAt(const bj::object& event, std::string_view path) {
    const bj::object* object = &event;
    while (true) {
        size_t dot = path.find('.');
        const bj::value* member = object->if_contains(path.substr(0, dot));
        if (!member) return nullptr;
        if (dot == std::string_view::npos) return *member;
        object = member->if_object();
        if (!object) return nullptr;
        path.remove_prefix(dot + 1);
    }
}

Value outputFromJson(const bj::value& json, const EventSubOutput& output) {
    return valueFromJson(json, output.type, Misfit::Repair, output.id);
}

namespace {

// Prepares an event whose shape differs from what its outputs read.
using AdjustFn = void (*)(bj::object& event);

struct EventSubNode {
    QString name;
    QString subscription;
    std::vector<EventSubOutput> outputs;
    AdjustFn adjust = nullptr;
};

// A hype train contribution's type as the enum variant of the same name.
void contributionTypes(bj::object& event) {
    auto asVariant = [](bj::value& contribution) {
        if (bj::object* object = contribution.if_object())
            (*object)["type"] = bj::object{{"variant", (*object)["type"]}};
    };
    if (bj::array* top = event["top_contributions"].if_array())
        for (bj::value& contribution : *top)
            asVariant(contribution);
    asVariant(event["last_contribution"]);
}

// An anonymous cheer has no user.
void anonymousCheerer(bj::object& event) {
    if (event["user_id"].is_null()) event["user_id"] = "Anonymous";
    for (const char* key : {"user_login", "user_name"})
        if (event[key].is_null()) event[key] = "";
}

// A limit that is off gives none.
void enabledLimitsOnly(bj::object& event) {
    for (const char* key : {"max_per_stream", "max_per_user_per_stream", "global_cooldown"})
        if (bj::object* limit = event[key].if_object())
            if (const bj::value* on = limit->if_contains("is_enabled"); on && *on == false)
                event[key] = nullptr;
}

void predictionStatus(bj::object& event) {
    event["status"] = bj::object{{"variant", event["status"]}};
}

std::vector<EventSubNode> eventSubNodes(const EventSubTypes& t) {
    const TypePtr text = stringType(), whole = intType(), flag = boolType();
    const TypePtr maybeText = optionOf(text), maybeWhole = optionOf(whole);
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
    const std::vector<EventSubOutput> moderator{{"userId", "userID", text, "user_id"},
                                                {"userLogin", "Username", text, "user_login"}};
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
    auto predictionEnd = predictionProgress;
    predictionEnd.push_back(
        {"winningOutcomeId", "Winning Outcome ID", maybeText, "winning_outcome_id"});
    predictionEnd.push_back({"status", "Status", enumOf(t.predictionStatus), "status"});
    const std::vector<EventSubOutput> hypeTrain{
        {"total", "Total", whole, "total"},
        {"progress", "Progress", whole, "progress"},
        {"goal", "Goal", whole, "goal"},
        {"level", "Level", whole, "level"},
        {"topContributions", "Top Contributions", listOf(t.contribution), "top_contributions"},
        // Version 2 of the hype train events no longer names the last contribution.
        {"lastContribution", "Last Contribution", t.contribution, "last_contribution"}};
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
    auto goalEnd = goal;
    goalEnd.push_back({"isAchieved", "Is Achieved", flag, "is_achieved"});
    goalEnd.push_back({"endedAt", "Ended At", text, "ended_at"});
    const std::vector<EventSubOutput> clearUser{
        {"targetUserId", "User ID", text, "target_user_id"},
        {"targetUserName", "UserName", text, "target_user_name"},
        {"targetUserLogin", "User Login", text, "target_user_login"}};
    auto messageDeleted = clearUser;
    messageDeleted.push_back({"messageId", "Message ID", text, "message_id"});

    return {
        {"User Banned",
         "channel.ban",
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
         {{"userId", "User ID", text, "user_id"},
          {"userLogin", "User Name", text, "user_login"},
          {"modName", "Mod Name", text, "moderator_user_login"},
          {"modId", "Mod ID", text, "moderator_user_id"}}},
        {"Moderator Add", "channel.moderator.add", moderator},
        {"Moderator Remove", "channel.moderator.remove", moderator},
        {"Channel Point Reward Add", "channel.channel_points_custom_reward.add",
         reward("maxPerStream", "maxUserPerStreamValue")},
        {"Channel Point Reward Updated", "channel.channel_points_custom_reward.update",
         reward("maxPerStreamValue", "maxUserPerStream"), enabledLimitsOnly},
        {"Channel Point Reward Removed", "channel.channel_points_custom_reward.remove",
         reward("maxPerStreamValue", "maxUserPerStream")},
        {"Channel Points Automatic Redemption Redeemed",
         "channel.channel_points_automatic_reward_redemption.add",
         {{"rewardId", "Reward ID", text, "reward.type"},
          {"userId", "User ID", text, "user_id"},
          {"userLogin", "User Login", text, "user_login"},
          {"userName", "User Name", text, "user_name"},
          {"text", "Text", text, "message.text"},
          {"emotes", "emotes", optionOf(listOf(t.emotes)), "message.emotes"}}},
        {"Channel Point Reward Redeemed",
         "channel.channel_points_custom_reward_redemption.add",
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
        {"Channel Poll Begin", "channel.poll.begin", poll(t.pollBeginChoice)},
        {"Channel Poll Progress", "channel.poll.progress", poll(t.choice)},
        {"Channel Poll End", "channel.poll.end", poll(t.choice)},
        {"Channel Prediction Begin",
         "channel.prediction.begin",
         {{"title", "Title", text, "title"},
          {"outcomes", "Outcomes", listOf(t.outcomesBegin), "outcomes"}}},
        {"Channel Prediction Progress", "channel.prediction.progress", predictionProgress},
        {"Channel Prediction Lock", "channel.prediction.lock", predictionProgress},
        {"Channel Prediction End", "channel.prediction.end", predictionEnd, predictionStatus},
        {"Channel Hype Train Begin", "channel.hype_train.begin", hypeTrain, contributionTypes},
        {"Channel Hype Train Progress", "channel.hype_train.progress", hypeTrain,
         contributionTypes},
        {"Channel Hype Train End",
         "channel.hype_train.end",
         {{"total", "Total", whole, "total"},
          {"level", "Level", whole, "level"},
          {"topContributions", "Top Contributions", listOf(t.contribution), "top_contributions"},
          {"cooldownEndsAt", "CooldownEndsAt", text, "cooldown_ends_at"}},
         contributionTypes},
        {"Channel Updated",
         "channel.update",
         {{"channelId", "Channel ID", text, "broadcaster_user_id"},
          {"channelLogin", "Channel Name", text, "broadcaster_user_login"},
          {"title", "Title", text, "title"},
          {"categoryId", "Category Id", text, "category_id"},
          {"categoryName", "Category Name", text, "category_name"},
          {"contentClassificationLabels", "Classification Labels", listOf(text),
           "content_classification_labels"}}},
        {"Channel Subscribe", "channel.subscribe", subscribe},
        {"Channel Subscribe End", "channel.subscription.end", subscribe},
        {"Subscription Gift",
         "channel.subscription.gift",
         {{"userId", "userID", text, "user_id"},
          {"userLogin", "Username", text, "user_login"},
          {"tier", "Tier", text, "tier"},
          {"total", "Total", whole, "total"},
          {"cumulative", "Cumulative Total", maybeWhole, "cumulative_total"},
          {"anonymous", "Anonymous", flag, "is_anonymous"}}},
        {"Subscription Message",
         "channel.subscription.message",
         {{"userId", "userID", text, "user_id"},
          {"userLogin", "Username", text, "user_login"},
          {"tier", "Tier", text, "tier"},
          {"message", "Message", text, "message.text"},
          {"streak", "Streak Months", maybeWhole, "streak_months"},
          {"cumulative", "Cumulative Months", whole, "cumulative_months"},
          {"duration", "Duration Months", whole, "duration_months"}}},
        {"Whisper Received",
         "user.whisper.message",
         {{"fromUserId", "From User ID", text, "from_user_id"},
          {"fromUserLogin", "From User Login", text, "from_user_login"},
          {"fromUserName", "From User Name", text, "from_user_name"},
          {"whisperId", "Whisper ID", text, "whisper_id"},
          {"whisperText", "Whisper Message", text, "whisper.text"}}},
        {"Cheers",
         "channel.cheer",
         {{"userId", "userID", text, "user_id"},
          {"userLogin", "Username", text, "user_login"},
          {"displayName", "Display Name", text, "user_name"},
          {"anonymous", "Anonymous", flag, "is_anonymous"},
          {"message", "Message", text, "message"},
          {"bits", "Bits", whole, "bits"}},
         anonymousCheerer},
        {"Raid",
         "channel.raid",
         {{"userId", "userID", text, "from_broadcaster_user_id"},
          {"userLogin", "Username", text, "from_broadcaster_user_login"},
          {"viewers", "Viewers", whole, "viewers"}}},
        {"Ad Break Begin",
         "channel.ad_break.begin",
         {{"length", "Length (seconds)", whole, "duration_seconds"},
          {"isAutomatic", "Automatic", flag, "is_automatic"}}},
        {"User Followed",
         "channel.follow",
         {{"userID", "User ID", text, "user_id"},
          {"userLogin", "Username", text, "user_login"},
          {"username", "Display Name", text, "user_name"}}},
        {"Channel Shoutout Received",
         "channel.shoutout.receive",
         {{"viewerCount", "Viewer Count", whole, "viewer_count"},
          {"startedAt", "Started At", text, "started_at"}}},
        {"Channel Goal Begin", "channel.goal.begin", goal},
        {"Channel Goal Progress", "channel.goal.progress", goal},
        {"Channel Goal End", "channel.goal.end", goalEnd},
        {"Stream Online",
         "stream.online",
         {{"id", "Id", text, "id"},
          {"type", "Type", text, "type"},
          {"startedAt", "Started At", text, "started_at"}}},
        {"Stream Offline", "stream.offline", {}},
        {"Channel Chat Clear User Messages", "channel.chat.clear_user_messages", clearUser},
        {"Chat Message Deleted Eventsub", "channel.chat.message_delete", messageDeleted},
        {"Channel Chat Clear", "channel.chat.clear", {}},
    };
}

using Read = std::function<Record(const bj::object& event)>;

// An event node: its listener hears the notifications of its type on the chosen account's
// session and hands each event on as JSON text; the run reads the outputs from it.
NodeSchema eventSubSchema(TwitchPackage& twitch, QString name, QString subscription,
                          std::vector<EventSubOutput> outputs, Read read) {
    std::vector<PinSpec> pins;
    for (const EventSubOutput& out : outputs)
        pins.push_back({out.id, out.type, out.name});
    auto listen = [&twitch, subscription](const Value& chosen, EmitFn emit) {
        Option<Value> userId = chosen.kind() == ValueKind::Option ? chosen.toOption() : None;
        EventSubSession* session =
            userId.isSome() ? twitch.context().eventSub.liveSession(userId.unwrap().toStringValue())
                            : nullptr;
        if (!session) throw Error("No account available");
        return session->notified().connect(
            [subscription, emit = std::move(emit)](const QString& type, const bj::object& event) {
                if (type == subscription) emit(Value(QString::fromStdString(bj::serialize(event))));
            });
    };
    return chosenEventNode(std::move(name), twitch.accountProperty(), std::move(pins), listen,
                           [read = std::move(read)](const Value& data) {
                               auto event = jsonObjectOfText(data.toStringValue());
                               if (!event) throw Error("The event is not a JSON object");
                               return read(*event);
                           });
}

} // namespace

void declareEventSubNodes(TwitchPackage& twitch) {
    auto types = std::make_shared<EventSubTypes>(EventSubTypes::declare(twitch));
    for (EventSubNode& row : eventSubNodes(*types)) {
        Read read = [outputs = row.outputs, adjust = row.adjust](const bj::object& event) {
            bj::object adjusted = event;
            if (adjust) adjust(adjusted);
            Record record;
            for (const EventSubOutput& output : outputs)
                record.set(output.id, outputFromJson(memberAt(adjusted, output.field), output));
            return record;
        };
        twitch.createSchema(eventSubSchema(twitch, row.name, row.subscription,
                                           std::move(row.outputs), std::move(read)));
    }
    twitch.createSchema(eventSubSchema(
        twitch, "Channel Chat Notification", "channel.chat.notification",
        chatNotificationOutputs(*types),
        [types](const bj::object& event) { return chatNotificationRecord(*types, event); }));
}

} // namespace lattiscope

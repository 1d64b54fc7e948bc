/*
 * Declares the Twitch package's pin types. Reward, Redemption and the enums go through the
 * package's createStruct and createEnum. User Subscription, Chatter, Choices, Poll Status and Poll
 * are built directly, with the package only as their source. declare returns the handles in a
 * TwitchTypes for the node declarations. Types that others refer to are made first: Redemption
 * uses Redemption Status, and Poll uses Choices and Poll Status.
 */
#include "packages/twitch/TwitchTypes.h"

#include <initializer_list>

namespace lattiscope {

namespace {

using Variants = std::initializer_list<const char*>;

// Each name becomes a variant, in list order.
EnumPtr enumWith(Package& package, QString name, Variants variants) {
    return package.createEnum(std::move(name), [&](EnumBuilder& e) {
        for (const char* variant : variants)
            e.variant(variant);
    });
}

// Uses the package only for its name as the type source.
StructPtr unregistered(const Package& package, QString name, std::vector<StructField> fields) {
    return std::make_shared<Struct>(std::move(name), TypeSource::fromPackage(package.name()),
                                    std::move(fields));
}

} // namespace

TwitchTypes TwitchTypes::declare(Package& package) {
    TwitchTypes t;
    // One string type and two optional types are shared by the fields below, so optional fields
    // all use the same type object.
    auto text = stringType();
    auto maybeText = optionOf(stringType());
    auto maybeWhole = optionOf(intType());
    // Each field takes an id, a display label and a type. structOf turns the created struct into
    // the TypePtr the member holds.
    t.reward = structOf(package.createStruct("Reward", [&](StructBuilder& s) {
        s.field("id", "ID", text)
            .field("title", "Title", text)
            .field("cost", "Cost", intType())
            .field("prompt", "Prompt", maybeText)
            .field("enabled", "Enabled", boolType())
            .field("bgColor", "Background Color", text)
            .field("maxRedemptionsPerStream", "Max Per Stream", maybeWhole)
            .field("maxRedemptionsPerUserPerStream", "Max Per User Per Stream", maybeWhole)
            .field("globalCooldown", "Global Cooldown (s)", maybeWhole)
            .field("paused", "Paused", boolType())
            .field("inStock", "In Stock", boolType())
            .field("skipRequestQueue", "Skip Request Queue", boolType())
            .field("redemptionsThisStream", "Redemptions This Stream", maybeWhole)
            .field("cooldownExpire", "Cooldown Expires In", maybeText);
    }));
    t.redemptionStatus = enumWith(package, "Redemption Status", {"Fulfilled", "Cancelled"});
    t.redemption = structOf(package.createStruct("Redemption", [&](StructBuilder& s) {
        // The nine text fields are added from id and label pairs in list order; the two fields of
        // other types follow them.
        for (auto [id, name] : {std::pair{"id", "ID"},
                                {"userId", "User ID"},
                                {"userDisplayName", "User Display Name"},
                                {"userName", "User Name"},
                                {"rewardId", "Reward ID"},
                                {"rewardTitle", "Reward Title"},
                                {"rewardPrompt", "Reward Prompt"},
                                {"rewardCost", "Reward Cost"},
                                {"userInput", "User Input"}})
            s.field(id, name, text);
        // Uses redemptionStatus, which must already be declared above.
        s.field("updateStatus", "Status", enumOf(t.redemptionStatus))
            .field("redemptionDate", "Redemption Date", text);
    }));
    // Each of these enums keeps its variant texts exactly as written; the order in the list is the
    // variant order.
    t.userType = enumWith(package, "User Type", {"Admin", "Global Mod", "Staff", "Normal User"});
    t.broadcasterType =
        enumWith(package, "Broadcaster Type", {"Affliate", "Partner", "Normal User"});
    t.announcementColor =
        enumWith(package, "Announcement Color", {"blue", "green", "orange", "purple", "default"});
    enumWith(package, "Time Period", {"day", "week", "month", "year", "all"});

    t.userSubscription =
        structOf(unregistered(package, "User Subscription",
                              {{"tier", "Tier", text},
                               {"userId", "user ID", text},
                               {"userLogin", "user Login", text},
                               {"userName", "user Name", text},
                               {"planName", "Plan Name", text},
                               {"gifted", "Gifted", boolType()},
                               {"gifterName", "Gifter Name", maybeText},
                               {"gifterDisplayName", "Gifter Display Name", maybeText},
                               {"gifterId", "Gifter ID", maybeText}}));
    // The field ids keep the snake_case names, unlike the camelCase ids of the other structs.
    t.chatter = structOf(unregistered(
        package, "Chatter",
        {{"user_id", "ID", text}, {"user_login", "Login", text}, {"user_name", "Name", text}}));
    t.choices = structOf(unregistered(package, "Choices",
                                      {{"id", "ID", text},
                                       {"title", "Title", text},
                                       {"votes", "Votes", intType()},
                                       {"channelPointsVotes", "Channel Point Votes", intType()}}));
    // Built as an Enum directly, each variant with an empty second member, rather than through
    // enumWith.
    t.pollStatus = std::make_shared<Enum>("Poll Status", TypeSource::fromPackage(package.name()),
                                          std::vector<EnumVariant>{{"ACTIVE", {}},
                                                                   {"COMPLETED", {}},
                                                                   {"TERMINATED", {}},
                                                                   {"ARCHIVED", {}},
                                                                   {"MODERATED", {}},
                                                                   {"INVALID", {}}});
    // Refers to t.choices and t.pollStatus, so both must be made before this.
    t.poll = structOf(
        unregistered(package, "Poll",
                     {{"id", "ID", text},
                      {"title", "Title", text},
                      {"choices", "Choices", t.choices},
                      {"channelPointsVotingEnabled", "Channel Points Voting Enabled", boolType()},
                      {"channelPointsPerVote", "Channel Points Per Vote", intType()},
                      {"status", "Status", enumOf(t.pollStatus)},
                      {"duration", "Duration", intType()},
                      {"startedAt", "Started At", text},
                      {"endedAt", "Ended At", text}}));
    return t;
}

} // namespace lattiscope

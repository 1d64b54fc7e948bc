/*
 * Builds every type the EventSub nodes' pins carry and returns them together in one EventSubTypes.
 * Types that belong in the package's own list go through its createStruct or createEnum. The rest
 * are built directly as Struct or Enum objects that record the package only as their source. Each
 * struct is a list of fields, each given as id, display name and type. A struct that holds another
 * has to be built after it, and that rule fixes the order of the steps in declare.
 */
#include "packages/twitch/EventSubTypes.h"

#include "core/values/TypeDefinitions.h"

namespace lattiscope {

namespace {

// Builds a struct outside the package's list: the package's name is stored as its source, but no
// method of the package is called to add it.
StructPtr unregistered(const Package& package, QString name, std::vector<StructField> fields) {
    return std::make_shared<Struct>(std::move(name), TypeSource::fromPackage(package.name()),
                                    std::move(fields));
}

// Hands each field's id, name and type to the package's builder in the given order. The fields
// vector is taken by value, so its parts can be moved into the builder. structOf then turns the
// struct the package returns into a pin type.
TypePtr registered(Package& package, QString name, std::vector<StructField> fields) {
    return structOf(package.createStruct(std::move(name), [&](StructBuilder& s) {
        for (StructField& field : fields)
            s.field(std::move(field.id), std::move(field.name), std::move(field.type));
    }));
}

} // namespace

// Only the members assigned to t come back to the caller. The other locals, such as sub or raid,
// live on only inside the types that hold them.
EventSubTypes EventSubTypes::declare(Package& package) {
    EventSubTypes t;
    // The basic types are fetched once and shared by every field below. The option forms are for
    // fields that need not hold a value.
    const TypePtr text = stringType(), whole = intType(), flag = boolType();
    const TypePtr maybeText = optionOf(text), maybeWhole = optionOf(whole);
    const TypePtr maybeFlag = optionOf(flag);

    // This enum is registered with the package. The contribution type below is not: it is built
    // with its own EnumBuilder and reaches pins only as the Contribution struct's Type field.
    t.predictionStatus = package.createEnum(
        "Prediction Status", [](EnumBuilder& e) { e.variant("resolved").variant("canceled"); });
    auto contributionType = std::make_shared<Enum>(
        "Hype Train Contribution Type", TypeSource::fromPackage(package.name()),
        EnumBuilder().variant("bits").variant("subscription").variant("other").build());
    // Kept in the result for the nodes. The enum above is wrapped with enumOf so it can serve as a
    // field type.
    t.contribution = registered(package, "Contribution",
                                {{"user_id", "User ID", text},
                                 {"user_login", "User Login", text},
                                 {"user_name", "User Name", text},
                                 {"type", "Type", enumOf(contributionType)},
                                 {"total", "Total", whole}});
    // From here down to the notice enum, most payload structs are locals: they reach pins only as
    // the payload of one of the notice's variants.
    const TypePtr sub = registered(package, "Sub",
                                   {{"sub_Tier", "Sub Tier", text},
                                    {"is_prime", "Is Prime", flag},
                                    {"duration_months", "Duration Months", whole}});
    const TypePtr resub = registered(package, "Resub",
                                     {{"sub_tier", "Sub Tier", text},
                                      {"is_prime", "Is Prime", flag},
                                      {"is_gift", "Is Gift", flag},
                                      {"cumulative_months", "Cumulative Months", whole},
                                      {"duration_months", "Duration Months", whole},
                                      {"streak_months", "Streak Months", whole},
                                      {"gifter_is_anonymous", "Anonymous Gifter", maybeFlag},
                                      {"gifter_user_name", "Gifter UserName", maybeText},
                                      {"gifter_user_id", "Gifter User ID", maybeText},
                                      {"gifter_user_login", "Gifter User Login", maybeText}});
    const TypePtr giftSub = registered(package, "Gift Sub",
                                       {{"sub_tier", "Sub Tier", text},
                                        {"cumulative_total", "Cumulative Months", maybeWhole},
                                        {"duration_months", "Duration Months", whole},
                                        {"recipient_user_name", "Recipient UserName", text},
                                        {"recipient_user_id", "Recipient User ID", text},
                                        {"recipient_user_login", "Recipient User Login", text},
                                        {"community_gift_id", "Community Gift ID", maybeText}});
    const TypePtr communityGift =
        registered(package, "Community Gift Sub",
                   {{"sub_tier", "Sub Tier", text},
                    {"id", "ID", text},
                    {"total", "Total", whole},
                    {"cumulative_total", "Cumulative Total", maybeWhole}});
    // Gift Paid Upgrade and Pay It Forward have the same shape. One flag says whether the gifter
    // is anonymous, and the three gifter ids are options.
    const TypePtr paidUpgrade = registered(package, "Gift Paid Upgrade",
                                           {{"gifter_is_anonymous", "Gifter Is Anonymous", flag},
                                            {"gifter_user_id", "Gifter User ID", maybeText},
                                            {"gifter_user_name", "Gifter UserName", maybeText},
                                            {"gifter_user_login", "Gifter User Login", maybeText}});
    const TypePtr raid = registered(package, "Raid",
                                    {{"user_id", "User ID", text},
                                     {"user_name", "UserName", text},
                                     {"user_login", "User Login", text},
                                     {"viewer_count", "Viewer Count", whole},
                                     {"profile_image_url", "Profile Image URL", text}});
    const TypePtr payItForward = registered(package, "Pay It Forward",
                                            {{"gifter_is_anonymous", "Gifter Is Anonymous", flag},
                                             {"gifter_user_id", "Gifter User ID", maybeText},
                                             {"gifter_user_name", "Gifter UserName", maybeText},
                                             {"gifter_user_login", "Gifter UserLogin", maybeText}});
    // Amount has to exist before Charity Donation, which nests it as its amount field.
    const TypePtr amount = registered(package, "Amount",
                                      {{"value", "Value", whole},
                                       {"decimal_places", "Decimal Places", whole},
                                       {"currency", "Currency", text}});
    const TypePtr charity =
        registered(package, "Charity Donation",
                   {{"charity_name", "Charity Name", text}, {"amount", "Amount", amount}});
    // Broadcaster and Chatter show the same display names, but they read differently prefixed
    // member ids, so each one lists its own.
    t.chatBroadcaster = registered(package, "Broadcaster",
                                   {{"broadcaster_user_id", "User ID", text},
                                    {"broadcaster_user_name", "UserName", text},
                                    {"broadcaster_user_login", "User Login", text}});
    t.chatChatter = registered(package, "Chatter",
                               {{"chatter_user_id", "User ID", text},
                                {"chatter_user_name", "UserName", text},
                                {"chatter_user_login", "User Login", text}});
    // Cheermote, Emote and Mention are built before MessageFragment, whose optional fields hold
    // them.
    const TypePtr emote = registered(package, "Emote",
                                     {{"id", "ID", text},
                                      {"emote_set_id", "Emote Set ID", text},
                                      {"owner_id", "Owner ID", text},
                                      {"format", "Format", listOf(text)}});
    const TypePtr mention = registered(package, "Mention",
                                       {{"user_id", "User ID", text},
                                        {"user_name", "UserName", text},
                                        {"user_login", "User Login", text}});
    const TypePtr cheermote =
        registered(package, "Cheermote",
                   {{"prefix", "Prefix", text}, {"bits", "Bits", whole}, {"tier", "Tier", whole}});
    // Every field of a fragment is an option, so a fragment of one kind can leave the other kinds
    // empty.
    const TypePtr fragment = registered(package, "MessageFragment",
                                        {{"type", "Type", maybeText},
                                         {"text", "Text", maybeText},
                                         {"cheermote", "Cheermote", optionOf(cheermote)},
                                         {"emote", "Emote", optionOf(emote)},
                                         {"mention", "Mention", optionOf(mention)}});
    t.badges = registered(package, "Badges",
                          {{"set_id", "Set ID", text}, {"id", "ID", text}, {"info", "Info", text}});
    // Message holds a list of fragments, so it is built only after the Cheermote, Emote and
    // Mention to MessageFragment chain is in place.
    t.message = registered(package, "Message",
                           {{"text", "Text", text}, {"fragments", "Fragments", listOf(fragment)}});
    // Each variant gets a single field named value that holds its payload. Most variants carry one
    // of the structs above, while Prime Paid Upgrade and Announcement carry plain text and Bits
    // Badge Tier a whole number.
    t.notice = enumOf(package.createEnum("Channel Chat Notification", [&](EnumBuilder& e) {
        // The first entry's std::pair fixes the element type of the list at a const char* and a
        // TypePtr, so every payload must be a TypePtr, as text and whole are.
        for (auto [variant, type] : {std::pair{"Sub", sub},
                                     {"Resub", resub},
                                     {"Sub Gift", giftSub},
                                     {"Community Sub Gift", communityGift},
                                     {"Gift Paid Upgrade", paidUpgrade},
                                     {"Prime Paid Upgrade", text},
                                     {"Raid", raid},
                                     {"Pay It Forward", payItForward},
                                     {"Announcement", text},
                                     {"Charity Donation", charity},
                                     {"Bits Badge Tier", whole}})
            e.variant(variant, {{"value", type}});
    }));

    // Emotes through Outcomes Progress are built only for pins and are never added to the
    // package's list. Their ids and display names are mostly the same lowercase words.
    t.emotes = structOf(unregistered(
        package, "Emotes", {{"id", "id", text}, {"begin", "begin", whole}, {"end", "end", whole}}));
    t.pollBeginChoice = structOf(
        unregistered(package, "Poll Begin Choice", {{"id", "id", text}, {"title", "title", text}}));
    t.choice = structOf(unregistered(package, "Choice",
                                     {{"id", "id", text},
                                      {"title", "title", text},
                                      {"channel_points_votes", "Channel Points Votes", whole},
                                      {"votes", "votes", whole}}));
    t.outcomesBegin = structOf(
        unregistered(package, "Outcomes Begin",
                     {{"id", "id", text}, {"title", "title", text}, {"color", "Color", text}}));
    // Top Predictors stays a local, because it only serves as the element type of the
    // top_predictors list in Outcomes Progress. That is why it is built first.
    const TypePtr topPredictors =
        structOf(unregistered(package, "Top Predictors",
                              {{"user_name", "User Name", text},
                               {"user_login", "User Login", text},
                               {"user_id", "User ID", text},
                               {"channel_points_won", "Channel Points Won", maybeWhole},
                               {"channel_points_used", "Channel Points Used", whole}}));
    t.outcomesProgress =
        structOf(unregistered(package, "Outcomes Progress",
                              {{"id", "id", text},
                               {"title", "title", text},
                               {"color", "Color", text},
                               {"users", "Users", whole},
                               {"channel_points", "Channel Points", whole},
                               {"top_predictors", "Top Predictors", listOf(topPredictors)}}));
    return t;
}

} // namespace lattiscope

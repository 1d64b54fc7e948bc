// The IRC line reader on the lines Twitch sends, and on lines no server should send.

#include "packages/twitch/IrcMessage.h"

#include <gtest/gtest.h>

using namespace lattiscope;

namespace {

// One line to read and the parts it must yield; tags default to none for lines that have no tag
// section.
struct LineCase {
    std::string line;
    std::string prefix, command;
    std::vector<std::string> params;
    // Tags as read, unescaped.
    std::vector<std::pair<std::string, std::string>> tags = {};
};

// Covers the command forms Twitch sends, trailing parameters with colons, spaces or nothing after
// the colon, runs of spaces with a CRLF still attached, tag escapes including an unknown escape
// and a lone backslash, keys without "=", empty pieces between semicolons, and raw UTF-8 bytes.
const std::vector<LineCase> kLines{
    {"PING :tmi.twitch.tv", "", "PING", {"tmi.twitch.tv"}},
    {":tmi.twitch.tv 001 streamer :Welcome, GLHF!",
     "tmi.twitch.tv",
     "001",
     {"streamer", "Welcome, GLHF!"}},
    {":tmi.twitch.tv RECONNECT", "tmi.twitch.tv", "RECONNECT", {}},
    {":fan!fan@fan.tmi.twitch.tv JOIN #streamer",
     "fan!fan@fan.tmi.twitch.tv",
     "JOIN",
     {"#streamer"}},
    {":tmi.twitch.tv CAP * ACK :twitch.tv/tags twitch.tv/commands",
     "tmi.twitch.tv",
     "CAP",
     {"*", "ACK", "twitch.tv/tags twitch.tv/commands"}},
    // The trailing part keeps its colons and spaces, and may be empty.
    {":a PRIVMSG #c :: hi :) ", "a", "PRIVMSG", {"#c", ": hi :) "}},
    {":a PRIVMSG #c :", "a", "PRIVMSG", {"#c", ""}},
    // Runs of spaces between parts, and a CRLF left on the line.
    {"@a=1  :a   PRIVMSG   #c   :x\r\n", "a", "PRIVMSG", {"#c", "x"}, {{"a", "1"}}},
    {"@badge-info=subscriber/14;badges=moderator/1,subscriber/12;color=;display-name=Fan;"
     "emotes=25:0-4,12-16/1902:6-10;mod=1;room-id=1337;user-id=42 "
     ":fan!fan@fan.tmi.twitch.tv PRIVMSG #streamer :Kappa Keepo Kappa",
     "fan!fan@fan.tmi.twitch.tv",
     "PRIVMSG",
     {"#streamer", "Kappa Keepo Kappa"},
     {{"badge-info", "subscriber/14"},
      {"badges", "moderator/1,subscriber/12"},
      {"color", ""},
      {"display-name", "Fan"},
      {"emotes", "25:0-4,12-16/1902:6-10"},
      {"mod", "1"},
      {"room-id", "1337"},
      {"user-id", "42"}}},
    // Every escape, an unknown one, a lone trailing backslash, a key without a value, and
    // empty pieces between semicolons.
    {"@system-msg=A\\ssubscribed\\sat\\sTier\\s1.;a=x\\:y\\\\z\\r\\n;b=\\q;c=end\\;flag;; "
     ":tmi.twitch.tv USERNOTICE #streamer",
     "tmi.twitch.tv",
     "USERNOTICE",
     {"#streamer"},
     {{"system-msg", "A subscribed at Tier 1."},
      {"a", "x;y\\z\r\n"},
      {"b", "q"},
      {"c", "end"},
      {"flag", ""}}},
    // Tags with no prefix, and a command with no parameters.
    {"@msg-id=subs_on NOTICE #c :This room is now in subscribers-only mode.",
     "",
     "NOTICE",
     {"#c", "This room is now in subscribers-only mode."},
     {{"msg-id", "subs_on"}}},
    {"GLOBALUSERSTATE", "", "GLOBALUSERSTATE", {}},
    // UTF-8 passes through untouched.
    {":a PRIVMSG #c :h\xC3\xA9 \xF0\x9F\x98\x80",
     "a",
     "PRIVMSG",
     {"#c", "h\xC3\xA9 \xF0\x9F\x98\x80"}},
};

TEST(IrcMessageTest, ReadsPrefixCommandParamsAndTags) {
    // One message is reused for every line, so each parse must replace everything the previous
    // line left in it.
    IrcMessage message;
    for (const LineCase& c : kLines) {
        SCOPED_TRACE(c.line);
        ASSERT_TRUE(parseIrcLine(c.line, message));
        EXPECT_EQ(message.prefix, c.prefix);
        EXPECT_EQ(message.command, c.command);
        EXPECT_EQ(std::vector<std::string>(message.params.begin(), message.params.end()), c.params);
        // ASSERT so the loop below never indexes past the tags that were read.
        ASSERT_EQ(message.tags.size(), c.tags.size());
        for (size_t i = 0; i < c.tags.size(); ++i) {
            // Tags must keep the order in which they stand on the line.
            EXPECT_EQ(message.tags[i].key, c.tags[i].first);
            // tag() returns the unescaped value, wrapped in an optional that compares equal to the
            // text.
            EXPECT_EQ(message.tag(c.tags[i].first), QString::fromStdString(c.tags[i].second))
                << c.tags[i].first;
        }
    }
}

TEST(IrcMessageTest, NickTagsAndParamsThatAreMissing) {
    IrcMessage message;
    ASSERT_TRUE(parseIrcLine(":fan!fan@fan.tmi.twitch.tv PRIVMSG #c :hi", message));
    // The nick is the prefix up to "!"; a prefix without "!" is returned whole, as in the server
    // case below.
    EXPECT_EQ(message.nick(), "fan");
    // An index past the last parameter gives empty text rather than failing.
    EXPECT_EQ(message.param(5), "");
    EXPECT_EQ(message.tag("color"), std::nullopt);
    ASSERT_TRUE(parseIrcLine(":tmi.twitch.tv PONG tmi.twitch.tv :x", message));
    EXPECT_EQ(message.nick(), "tmi.twitch.tv");
}

// None of these may crash; those without a command are refused.
TEST(IrcMessageTest, MalformedLinesAreRefusedOrReadWithoutCrashing) {
    // A line is refused when no command is left: empty, only spaces, only tags or a prefix, or
    // leading spaces before the command. Embedded NUL bytes, invalid UTF-8, dangling backslashes
    // and a long run of spaces before a parameter must all still be read.
    const std::vector<std::pair<std::string, bool>> lines{
        {"", false},
        {"\r\n", false},
        {"   ", false},
        {"@", false},
        {"@a=b", false},
        {"@a=b ", false},
        {":", false},
        {":prefix", false},
        {":prefix ", false},
        {"@a=b :prefix", false},
        {"@;;;=;= :p CMD", true},
        {"@=x CMD", true},
        {"CMD :", true},
        {"CMD \\", true},
        {"@a=\\ CMD", true},
        {"@a=\\\\\\ CMD", true},
        {std::string("CMD \0 :\0", 9), true},
        {"\xFF\xFE :\xC3", true},
        {std::string(10'000, ' ') + "CMD", false},
        {"CMD" + std::string(10'000, ' ') + "x", true},
    };
    IrcMessage message;
    for (const auto& [line, read] : lines) {
        SCOPED_TRACE(line.substr(0, 40));
        EXPECT_EQ(parseIrcLine(line, message), read);
        // Looks up every tag that was read, even after a refused line, so unescaping runs over
        // each value.
        for (const auto& tag : message.tags)
            (void)message.tag(tag.key);
    }
}

TEST(IrcMessageTest, EscapingReadsBackAsItWas) {
    // Each text must survive escaping and unescaping unchanged, including a lone backslash and
    // texts already holding escape sequences.
    for (std::string text : {"", "plain", "a b;c\\d\r\ne", "\\", ";;", "\\s\\:"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(unescapeTagValue(escapeTagValue(text)), QString::fromStdString(text));
    }
}

TEST(IrcMessageTest, FramesSplitIntoLines) {
    std::vector<std::string> lines;
    // CR and LF each end a line, and empty lines are skipped; the final "c\r" still yields "c".
    forEachIrcLine("a\r\nb\n\r\n\nc\r", [&](std::string_view line) { lines.emplace_back(line); });
    EXPECT_EQ(lines, (std::vector<std::string>{"a", "b", "c"}));
}

} // namespace

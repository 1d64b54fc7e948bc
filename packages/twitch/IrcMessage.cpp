/*
 * Reads Twitch IRC lines into views over the caller's text, and escapes or unescapes IRCv3 tag
 * values. takeWord and skipSpaces each peel a part off the front of a shared view, so parseIrcLine
 * can consume tags, prefix, command and parameters strictly in that order. Tag values stay escaped
 * until IrcMessage::tag passes them through unescapeTagValue.
 */
#include "packages/twitch/IrcMessage.h"

namespace lattiscope {

namespace {

// The text up to the next space, taken off the front of `rest`.
std::string_view takeWord(std::string_view& rest) {
    size_t space = rest.find(' ');
    std::string_view word = rest.substr(0, space);
    // With no space left, the whole rest is the word and `rest` becomes empty; otherwise the space
    // stays in `rest` for skipSpaces, e.g. "PING :x" gives "PING" and leaves " :x".
    rest.remove_prefix(space == std::string_view::npos ? rest.size() : space);
    return word;
}

// Servers may separate the parts with more than one space.
void skipSpaces(std::string_view& rest) {
    size_t start = rest.find_first_not_of(' ');
    rest.remove_prefix(start == std::string_view::npos ? rest.size() : start);
}

// Tags split on ';'. A tag without '=' gets an empty value, and empty keys, as from ";;", are
// skipped: "a=1;;b" yields {a,"1"} and {b,""}.
void readTags(std::string_view tags, std::vector<IrcMessage::Tag>& into) {
    while (!tags.empty()) {
        size_t end = tags.find(';');
        std::string_view tag = tags.substr(0, end);
        size_t equals = tag.find('=');
        std::string_view key = tag.substr(0, equals);
        if (!key.empty())
            into.push_back({key, equals == std::string_view::npos ? std::string_view()
                                                                  : tag.substr(equals + 1)});
        if (end == std::string_view::npos) break;
        tags.remove_prefix(end + 1);
    }
}

} // namespace

bool parseIrcLine(std::string_view line, IrcMessage& message) {
    // The message is reused across lines, so everything from the previous line must be cleared
    // first.
    message.tags.clear();
    message.params.clear();
    message.prefix = {};
    message.command = {};
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n'))
        line.remove_suffix(1);
    if (line.starts_with('@')) {
        line.remove_prefix(1);
        readTags(takeWord(line), message.tags);
        skipSpaces(line);
    }
    if (line.starts_with(':')) {
        line.remove_prefix(1);
        message.prefix = takeWord(line);
        skipSpaces(line);
    }
    message.command = takeWord(line);
    // A false return can still leave tags and prefix filled.
    if (message.command.empty()) return false;
    for (skipSpaces(line); !line.empty(); skipSpaces(line)) {
        // A ':' parameter takes the rest of the line, spaces included, and ends the list: "PRIVMSG
        // #c :hi there" gives "#c" and "hi there".
        if (line.front() == ':') {
            message.params.push_back(line.substr(1));
            break;
        }
        message.params.push_back(takeWord(line));
    }
    return true;
}

std::optional<std::string_view> IrcMessage::rawTag(std::string_view key) const {
    // For duplicate keys, the first tag in the line wins.
    for (const Tag& tag : tags)
        if (tag.key == key) return tag.value;
    return std::nullopt;
}

std::optional<QString> IrcMessage::tag(std::string_view key) const {
    std::optional<std::string_view> raw = rawTag(key);
    if (!raw) return std::nullopt;
    return unescapeTagValue(*raw);
}

std::string_view IrcMessage::param(size_t index) const {
    return index < params.size() ? params[index] : std::string_view();
}

std::string_view IrcMessage::nick() const {
    // Without a '!', the whole prefix is returned, as for "tmi.twitch.tv".
    return prefix.substr(0, prefix.find('!'));
}

QString unescapeTagValue(std::string_view escaped) {
    // Values with no backslash skip the byte-by-byte copy.
    if (escaped.find('\\') == std::string_view::npos)
        return QString::fromUtf8(escaped.data(), qsizetype(escaped.size()));
    std::string text;
    text.reserve(escaped.size());
    for (size_t i = 0; i < escaped.size(); ++i) {
        if (escaped[i] != '\\') {
            text += escaped[i];
            continue;
        }
        if (++i == escaped.size()) break; // a lone trailing backslash
        switch (escaped[i]) {
        case ':':
            text += ';';
            break;
        case 's':
            text += ' ';
            break;
        case 'r':
            text += '\r';
            break;
        case 'n':
            text += '\n';
            break;
        // This covers "\\" becoming one backslash.
        default:
            text += escaped[i];
        }
    }
    return QString::fromStdString(text);
}

// Reverses unescapeTagValue, so escaping and then unescaping gives back the same text.
std::string escapeTagValue(std::string_view text) {
    std::string escaped;
    escaped.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case ';':
            escaped += "\\:";
            break;
        case ' ':
            escaped += "\\s";
            break;
        case '\\':
            escaped += "\\\\";
            break;
        case '\r':
            escaped += "\\r";
            break;
        case '\n':
            escaped += "\\n";
            break;
        default:
            escaped += c;
        }
    }
    return escaped;
}

} // namespace lattiscope

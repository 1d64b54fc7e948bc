#pragma once

#include <QString>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lattiscope {

// One line of Twitch's IRC dialect, `[@tags ][:prefix ]COMMAND[ params][ :trailing]`, read in
// place: every part is a view into the line, which must outlive the message. Tag values
// stay escaped until asked for, so lines nobody reads the tags of cost no copies.
struct IrcMessage {
    struct Tag {
        std::string_view key;
        std::string_view value; // escaped
    };
    std::vector<Tag> tags;
    std::string_view prefix; // without its ':'
    std::string_view command;
    // The middle parameters, then the trailing one (without its ':') when there is one.
    std::vector<std::string_view> params;

    // The escaped value of the first tag of that key; none when the line has no such tag.
    std::optional<std::string_view> rawTag(std::string_view key) const;
    // The tag's value unescaped; none when the line has no such tag.
    std::optional<QString> tag(std::string_view key) const;
    // The parameter at that place; empty when there are fewer.
    std::string_view param(size_t index) const;
    // The sender's nick, what the prefix names before '!' (`login!login@login.tmi.twitch.tv`).
    std::string_view nick() const;
};

// Reads one line (a trailing CR or LF is ignored) into `message`, reusing its storage. A line
// without a command (empty, tags or prefix alone) is refused with false.
bool parseIrcLine(std::string_view line, IrcMessage& message);

// Calls `line` for each line of a frame: lines end in CRLF or LF, empty ones are skipped.
template <typename Fn> void forEachIrcLine(std::string_view frame, Fn&& line) {
    while (!frame.empty()) {
        size_t end = frame.find('\n');
        std::string_view piece = frame.substr(0, end);
        if (!piece.empty() && piece.back() == '\r') piece.remove_suffix(1);
        if (!piece.empty()) line(piece);
        if (end == std::string_view::npos) break;
        frame.remove_prefix(end + 1);
    }
}

// IRCv3 tag value escaping: `\:` is ';', `\s` a space, `\\` a backslash, `\r` and `\n` CR
// and LF, any other escaped character itself, and a lone trailing backslash is dropped.
QString unescapeTagValue(std::string_view escaped);
std::string escapeTagValue(std::string_view text);

} // namespace lattiscope

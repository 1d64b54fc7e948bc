#pragma once

#include "core/Value.h"
#include "packages/twitch/IrcMessage.h"

#include <QString>

namespace lattiscope {

// A channel name as nodes give it ("#Streamer", "streamer") as the chat client keys it: lower
// case without '#'. Fails with "Channel not provided" when empty, and refuses a name Twitch
// could not have given (only letters, digits and '_'), which could otherwise slip other
// commands into the line.
QString chatChannelKey(const QString& typed);

// The text a "Send Chat Message" node sends for its input: "/me " and the like become an
// action. Line breaks become spaces, since one chat line cannot hold them. Fails when the
// text is longer than Twitch accepts.
QString outgoingChatText(const QString& message);
constexpr qsizetype kMaxChatMessageLength = 500; // characters (code points)

// The "Chat Message" node's outputs for a PRIVMSG, by pin id.
Record chatMessageRecord(const IrcMessage& message);

} // namespace lattiscope

/*
 * Holds one address per remote service. Each starts from a built-in table whose rows follow the
 * order of Service and can be replaced from an environment variable or through set.
 */
#include "packages/kit/ServiceAddresses.h"

namespace lattiscope {

namespace {

struct Entry {
    const char* variable;
    const char* defaultUrl;
};

// In the order of `Service`.
constexpr Entry kEntries[] = {
    {"LATTISCOPE_ACCOUNT_URL", "https://account.lattiscope.app"},
    {"LATTISCOPE_UPDATE_URL", "https://update.lattiscope.app"},
    {"LATTISCOPE_TWITCH_HELIX_URL", "https://api.twitch.tv/helix"},
    {"LATTISCOPE_TWITCH_EVENTSUB_URL", "wss://eventsub.wss.twitch.tv/ws"},
    {"LATTISCOPE_TWITCH_CHAT_URL", "wss://irc-ws.chat.twitch.tv:443"},
    {"LATTISCOPE_TWITCH_ID_URL", "https://id.twitch.tv"},
    {"LATTISCOPE_DISCORD_API_URL", "https://discord.com/api/v10"},
    {"LATTISCOPE_DISCORD_GATEWAY_URL", "wss://gateway.discord.gg/?v=10&encoding=json"},
    {"LATTISCOPE_STREAMLABS_SOCKET_URL", "https://sockets.streamlabs.com"},
    {"LATTISCOPE_STREAMLABS_API_URL", "https://streamlabs.com/api/v2.0"},
    {"LATTISCOPE_OPENAI_URL", "https://api.openai.com/v1"},
};
// Ties the table's length to the number of Service values up to its last one, so every index the
// constructor and variableName use has a row.
static_assert(std::size(kEntries) == size_t(Service::OpenAi) + 1);

} // namespace

ServiceAddresses::ServiceAddresses() {
    for (size_t i = 0; i < urls_.size(); ++i)
        urls_[i] = QString::fromLatin1(kEntries[i].defaultUrl);
}

ServiceAddresses ServiceAddresses::fromEnvironment() {
    ServiceAddresses addresses;
    for (size_t i = 0; i < addresses.urls_.size(); ++i) {
        // Whitespace is trimmed and every trailing slash removed: "…/v1//" becomes "…/v1". A value
        // that was blank or only slashes ends up empty and leaves the default in place.
        QString value = qEnvironmentVariable(kEntries[i].variable).trimmed();
        // A trailing slash would double the one every request path starts with.
        while (value.endsWith('/'))
            value.chop(1);
        if (!value.isEmpty()) addresses.urls_[i] = value;
    }
    return addresses;
}

const char* ServiceAddresses::variableName(Service service) {
    // Indexes the table directly by the enum's value.
    return kEntries[size_t(service)].variable;
}

} // namespace lattiscope

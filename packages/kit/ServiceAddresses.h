#pragma once

#include <QString>
#include <array>

namespace lattiscope {

// The remote services the program talks to. Addresses the user types (OBS, GoXLR, VTube
// Studio, Speaker.bot) are package settings instead.
enum class Service {
    Account,
    Update,
    TwitchHelix,
    TwitchEventSub,
    TwitchChat,
    TwitchId,
    DiscordApi,
    DiscordGateway,
    StreamlabsSocket,
    StreamlabsApi,
    OpenAi,
};

// Every remote address: a built-in default that an environment variable overrides, read once
// at start. Plain http:// and ws:// are accepted, so tests and self-hosters can point a
// service at a stand-in on loopback.
class ServiceAddresses {
public:
    // The built-in defaults.
    ServiceAddresses();
    // The defaults, each replaced by its environment variable when that is set and not empty.
    static ServiceAddresses fromEnvironment();

    const QString& operator[](Service service) const { return urls_[size_t(service)]; }
    void set(Service service, QString url) { urls_[size_t(service)] = std::move(url); }

    // "LATTISCOPE_TWITCH_HELIX_URL" …
    static const char* variableName(Service service);

private:
    std::array<QString, size_t(Service::OpenAi) + 1> urls_;
};

} // namespace lattiscope

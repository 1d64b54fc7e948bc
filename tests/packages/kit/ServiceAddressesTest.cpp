/*
 * An environment variable overrides a service's built-in address. fromEnvironment reads the
 * variables once, drops a trailing slash and treats an empty value as unset.
 */
#include "packages/kit/ServiceAddresses.h"

#include <gtest/gtest.h>

using namespace lattiscope;

TEST(ServiceAddresses, AnEnvironmentVariableOverridesTheBuiltInAddress) {
    qputenv("LATTISCOPE_TWITCH_HELIX_URL", "http://127.0.0.1:8123/helix/");
    qputenv("LATTISCOPE_OPENAI_URL", "");
    ServiceAddresses addresses = ServiceAddresses::fromEnvironment();
    // The variables are removed right after reading, so no other test sees the override.
    qunsetenv("LATTISCOPE_TWITCH_HELIX_URL");
    qunsetenv("LATTISCOPE_OPENAI_URL");

    EXPECT_EQ(addresses[Service::TwitchHelix], "http://127.0.0.1:8123/helix");
    EXPECT_EQ(addresses[Service::OpenAi], ServiceAddresses()[Service::OpenAi]) << "empty is unset";
    EXPECT_EQ(addresses[Service::TwitchEventSub], "wss://eventsub.wss.twitch.tv/ws");
    EXPECT_STREQ(ServiceAddresses::variableName(Service::StreamlabsSocket),
                 "LATTISCOPE_STREAMLABS_SOCKET_URL");
}

#pragma once

#include "FakeTwitch.h"
#include "FinishTask.h"
#include "LogCapture.h"
#include "ManualSchedule.h"
#include "NodeHarness.h"
#include "apps/common/EmbeddedHost.h"
#include "core/services/KeyValueStore.h"
#include "core/values/ValueJson.h"
#include "packages/kit/AccountClient.h"
#include "packages/kit/CoreEnvironment.h"
#include "packages/kit/SecretStore.h"
#include "packages/twitch/twitch.h"

#include <QTemporaryDir>
#include <boost/json/serialize.hpp>

namespace lattiscope::testing {

// The Twitch package through the real host, on a real store, beside a stand-in for Helix and
// for the account service; "Streamer" (id 1001) is linked there.
struct TwitchFixture : NodeHarness {
    FakeTwitch twitch{twitchClientId().toStdString()};
    EmbeddedHost host;
    QTemporaryDir dir;
    KeyValueStore store{dir.path()};
    SecretStore secrets{std::make_unique<StoreSecretBackend>(&store), nullptr};
    AccountClient account{host.fetch(), &host.bridge(), &secrets,
                          QString::fromStdString(twitch.accountUrl())};
    TwitchPackage* package = nullptr;
    // Where the package opens EventSub sessions and chat connections, and its clock for
    // their timers.
    std::string eventSubUrl, chatUrl;
    // Where tokens are validated, when not at the stand-in.
    std::string idUrl;
    ScheduleFn schedule = timerSchedule();
    // The clock of the hourly token checks.
    ScheduleFn hourly = timerSchedule();

    TwitchFixture() {
        core.fetch = host.fetch();
        twitch.link({"1001", "streamer", "Streamer"});
    }

    TwitchPackage& registerTwitch() {
        Package& p = use([this](Core& c) {
            PackageEnvironment environment;
            environment.store = &store;
            environment.secrets = &secrets;
            environment.account = &account;
            environment.addresses.set(Service::TwitchHelix,
                                      QString::fromStdString(twitch.helixUrl()));
            environment.addresses.set(
                Service::TwitchId, QString::fromStdString(idUrl.empty() ? twitch.idUrl() : idUrl));
            if (!eventSubUrl.empty())
                environment.addresses.set(Service::TwitchEventSub,
                                          QString::fromStdString(eventSubUrl));
            if (!chatUrl.empty())
                environment.addresses.set(Service::TwitchChat, QString::fromStdString(chatUrl));
            return createTwitchPackage(withCore(c, environment), schedule, hourly);
        });
        package = static_cast<TwitchPackage*>(&p);
        EXPECT_TRUE(waitFor([this] { return package->context().setup->done(); }));
        return *package;
    }
    TwitchAuth& auth() { return package->context().auth; }
    // Enables the account and makes it the default "Twitch Account" of the project.
    void enableAndChoose(const QString& userId) {
        ASSERT_EQ(finish(auth().enableAccount(userId)), std::nullopt);
        for (const auto& type : package->resources()) {
            if (type->name != "Twitch Account") continue;
            ResourceItem& item = core.project().createResource(type, "Twitch");
            item.sourceId = userId;
            core.project().resourceChanged(*type);
        }
        twitch.takeCalls();
    }
    // An output's value as JSON text, as its pin's type writes it.
    static std::string jsonOf(Node* node, const QString& output, const Value& value) {
        return boost::json::serialize(
            valueToJson(value, pinAs<DataOutput>(node->output(output))->type()));
    }
};

} // namespace lattiscope::testing

#pragma once

#include "FakeDiscord.h"
#include "FinishTask.h"
#include "LogCapture.h"
#include "ManualSchedule.h"
#include "NodeHarness.h"
#include "TestSecretBackends.h"
#include "apps/common/EmbeddedHost.h"
#include "core/services/KeyValueStore.h"
#include "packages/discord/discord.h"
#include "packages/kit/AccountClient.h"
#include "packages/kit/CoreEnvironment.h"
#include "packages/kit/SecretStore.h"

#include <QTemporaryDir>
#include <boost/json/parse.hpp>

namespace lattiscope::testing {

// A value as a short text to compare: "alice", 3, true, Some(Al), None, [50,51].
inline QString shown(const Value& value) {
    switch (value.kind()) {
    case ValueKind::Option: {
        Option<Value> inner = value.toOption();
        return inner.isSome() ? "Some(" + shown(inner.unwrap()) + ")" : QString("None");
    }
    case ValueKind::List: {
        QStringList items;
        for (const Value& item : value.toList()->items())
            items << shown(item);
        return "[" + items.join(',') + "]";
    }
    case ValueKind::Int:
        return QString::number(value.toInt());
    case ValueKind::Bool:
        return value.toBool() ? "true" : "false";
    case ValueKind::String:
        return value.toStringValue();
    default:
        return "(" + Value::kindName(value.kind()) + ")";
    }
}
inline QStringList shown(const std::vector<Value>& values) {
    QStringList texts;
    for (const Value& value : values)
        texts << shown(value);
    return texts;
}

// The Discord package through the real host, on a real store, beside a stand-in Discord and
// account service. Discord knows the bot "lattibot" (id 500, token "bot-token"); the account
// service holds the credential of "viewer" (id 600). Heartbeats and reconnection waits run
// on a clock the test moves; the first heartbeat comes halfway through the interval.
struct DiscordFixture : NodeHarness {
    FakeDiscord discord;
    EmbeddedHost host;
    QTemporaryDir dir;
    KeyValueStore store{dir.path()};
    bool keyringRefuses = false; // set: every secret is refused
    SecretStore secrets{std::make_unique<RefusableStoreBackend>(&store, keyringRefuses), nullptr};
    AccountClient account{host.fetch(), &host.bridge(), &secrets,
                          QString::fromStdString(discord.accountUrl())};
    ManualSchedule clock;
    // Where the package opens Gateways; the stand-in's when empty.
    std::string gatewayAddress;
    DiscordPackage* package = nullptr;

    DiscordFixture() {
        core.fetch = host.fetch();
        discord.addBot({"500", "lattibot"}, "bot-token");
        discord.link({"600", "viewer"});
    }

    DiscordPackage& registerDiscord() {
        Package& p = use([this](Core& c) {
            PackageEnvironment environment;
            environment.store = &store;
            environment.secrets = &secrets;
            environment.account = &account;
            environment.addresses.set(Service::DiscordApi,
                                      QString::fromStdString(discord.apiUrl()));
            environment.addresses.set(Service::DiscordGateway,
                                      QString::fromStdString(gatewayAddress.empty()
                                                                 ? discord.gatewayUrl()
                                                                 : gatewayAddress));
            return createDiscordPackage(withCore(c, environment), clock.fn(), [] { return 0.5; });
        });
        package = static_cast<DiscordPackage*>(&p);
        EXPECT_TRUE(waitFor([this] { return package->context().setupDone; }));
        return *package;
    }
    DiscordContext& context() { return package->context(); }
    DiscordAuth& auth() { return context().auth; }
    DiscordGateway& gateway() { return context().gateway; }

    // Adds the bot and makes it, and the enabled "viewer" account, the project's defaults.
    void addAndChoose() {
        ASSERT_EQ(finish(auth().addBot("bot-token")), (std::variant<bool, QString>(true)));
        ASSERT_EQ(finish(auth().enableAccount("600")), std::nullopt);
        for (const auto& type : package->resources()) {
            ResourceItem& item = core.project().createResource(type, type->name);
            item.sourceId = type->name == "Discord Bot" ? "500" : "600";
            core.project().resourceChanged(*type);
        }
        discord.takeCalls();
    }
    // Connects the bot's Gateway: Hello, Identify, READY.
    void connectGateway() { ASSERT_EQ(finish(gateway().connectSocket("500")), std::nullopt); }
    ConnectionState::Phase phase() {
        const ConnectionStatus* status = gateway().status("500");
        return status ? status->state().phase : ConnectionState::Phase::Disconnected;
    }
    // The frames of that op the client sent to the Gateway so far.
    std::vector<boost::json::value> framesOf(int op) const {
        std::vector<boost::json::value> found;
        for (const auto& frame : discord.gatewayFrames())
            if (frame.is_object() && frame.at("op") == op) found.push_back(frame);
        return found;
    }
};

} // namespace lattiscope::testing

#pragma once

#include "FakeObsServer.h"
#include "LogCapture.h"
#include "ManualSchedule.h"
#include "NodeHarness.h"
#include "TestSecretBackends.h"
#include "core/services/KeyValueStore.h"
#include "packages/kit/SecretStore.h"
#include "packages/obs/obs.h"

#include <QTemporaryDir>

namespace lattiscope::testing {

// The OBS package on a real store, with a hand-moved retry clock.
struct ObsPackageFixture : NodeHarness {
    QTemporaryDir dir;
    KeyValueStore store{dir.path()};
    bool keyringRefuses = false; // set: every secret is refused
    int keyringReadsToFail = 0;  // this many reads fail before the keyring answers
    SecretStore secrets{
        std::make_unique<RefusableStoreBackend>(&store, keyringRefuses, &keyringReadsToFail),
        nullptr};
    ManualSchedule clock;
    ObsPackage* package = nullptr;

    ObsPackage& registerObs() {
        Package& p = use([this](Core&) {
            PackageEnvironment environment;
            environment.store = &store;
            environment.secrets = &secrets;
            return createObsPackage(environment, clock.fn());
        });
        package = static_cast<ObsPackage*>(&p);
        return *package;
    }
    using Phase = ConnectionState::Phase;
    Phase stateOf(const std::string& url) const {
        const ObsInstance* instance = package->instances().find(QString::fromStdString(url));
        return instance ? instance->status.state().phase : Phase::Disconnected;
    }
    QString reasonOf(const std::string& url) const {
        const ObsInstance* instance = package->instances().find(QString::fromStdString(url));
        return instance ? instance->status.state().lastError : QString();
    }
    bool waitForState(const std::string& url, Phase state) {
        return waitFor([&] { return stateOf(url) == state; });
    }
    // Adds the instance and waits until it is connected.
    void connect(const std::string& url, std::optional<QString> password = std::nullopt) {
        package->instances().add(QString::fromStdString(url), std::move(password));
        ASSERT_TRUE(waitForState(url, Phase::Connected));
    }
    // A project resource item naming the instance; the first one made is the default.
    int64_t resourceFor(const std::string& url) {
        ResourceItem& item = core.project().createResource(package->instanceType(), "OBS");
        item.sourceId = QString::fromStdString(url);
        core.project().resourceChanged(*package->instanceType());
        return item.id;
    }
};

// The OBS package beside a stand-in OBS.
struct ObsFixture : ObsPackageFixture {
    FakeObsServer obs;
};

} // namespace lattiscope::testing

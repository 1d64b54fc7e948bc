#pragma once

#include "FakeObsServer.h"
#include "NodeHarness.h"
#include "core/KeyValueStore.h"
#include "packages/kit/SecretStore.h"
#include "packages/obs/obs.h"

#include <QTemporaryDir>

namespace lattiscope::testing {

// A clock the test moves by hand: it records each scheduled wait and runs it on demand.
struct ManualSchedule {
    struct Wait {
        std::chrono::milliseconds delay;
        std::function<void()> run;
        bool cancelled = false;
    };
    std::vector<std::shared_ptr<Wait>> waits;

    ScheduleFn fn() {
        return [this](std::chrono::milliseconds delay, std::function<void()> run) {
            auto wait = std::make_shared<Wait>(Wait{delay, std::move(run)});
            waits.push_back(wait);
            return Subscription([wait] { wait->cancelled = true; });
        };
    }
    size_t pending() const {
        return size_t(std::count_if(waits.begin(), waits.end(),
                                    [](const auto& w) { return !w->cancelled && w->run; }));
    }
    // Runs every wait that is due and not cancelled; returns their delays.
    std::vector<int64_t> runPending() {
        std::vector<int64_t> ran;
        for (size_t i = 0; i < waits.size(); ++i) {
            auto wait = waits[i];
            if (wait->cancelled || !wait->run) continue;
            ran.push_back(wait->delay.count());
            std::exchange(wait->run, nullptr)();
        }
        return ran;
    }
};

// The OBS package on a real store, with a hand-moved retry clock, beside a stand-in OBS.
struct ObsFixture : NodeHarness {
    QTemporaryDir dir;
    KeyValueStore store{dir.path()};
    SecretStore secrets{std::make_unique<StoreSecretBackend>(&store), nullptr};
    ManualSchedule clock;
    FakeObsServer obs;
    ObsPackage* package = nullptr;

    ObsPackage& registerObs() {
        Package& p = use([this](Core& c) {
            PackageEnvironment environment;
            environment.store = &store;
            environment.secrets = &secrets;
            return createObsPackage(c, environment, clock.fn());
        });
        package = static_cast<ObsPackage*>(&p);
        return *package;
    }
    ObsInstanceState stateOf(const std::string& url) const {
        const ObsInstance* instance = package->instances().find(QString::fromStdString(url));
        return instance ? instance->state : ObsInstanceState::Disconnected;
    }
    bool waitForState(const std::string& url, ObsInstanceState state) {
        return waitFor([&] { return stateOf(url) == state; });
    }
    // Adds the instance and waits until it is connected.
    void connect(const std::string& url, std::optional<QString> password = std::nullopt) {
        package->instances().add(QString::fromStdString(url), std::move(password));
        ASSERT_TRUE(waitForState(url, ObsInstanceState::Connected));
    }
    // A project resource item naming the instance; the first one made is the default.
    int64_t resourceFor(const std::string& url) {
        ResourceItem& item = core.project().createResource(package->instanceType(), "OBS");
        item.sourceId = QString::fromStdString(url);
        core.project().resourceChanged(*package->instanceType());
        return item.id;
    }
};

// The warnings logged while `run` runs (failed runs say why there).
inline QStringList warningsDuring(const std::function<void()>& run) {
    static QStringList* captured = nullptr;
    QStringList warnings;
    captured = &warnings;
    auto previous = qInstallMessageHandler(
        [](QtMsgType type, const QMessageLogContext&, const QString& message) {
            if (type >= QtWarningMsg) *captured << message;
        });
    run();
    qInstallMessageHandler(previous);
    captured = nullptr;
    return warnings;
}

} // namespace lattiscope::testing

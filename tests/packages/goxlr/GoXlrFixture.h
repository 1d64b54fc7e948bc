#pragma once

#include "FakeGoXlrDaemon.h"
#include "ManualSchedule.h"
#include "NodeHarness.h"
#include "core/services/KeyValueStore.h"
#include "packages/goxlr/goxlr.h"

#include <QTemporaryDir>

namespace lattiscope::testing {

// The GoXLR package on a real store, with a hand-moved reconnection clock.
struct GoXlrFixture : NodeHarness {
    QTemporaryDir dir;
    KeyValueStore store{dir.path()};
    ManualSchedule clock;
    GoXlrPackage* package = nullptr;

    GoXlrPackage& registerGoXlr() {
        Package& p = use([this](Core&) {
            PackageEnvironment environment;
            environment.store = &store;
            return createGoXlrPackage(environment, clock.fn());
        });
        package = static_cast<GoXlrPackage*>(&p);
        return *package;
    }
    ConnectionState::Phase phase() { return package->client().status().state().phase; }
    bool waitForPhase(ConnectionState::Phase wanted) {
        return waitFor([&] { return phase() == wanted; });
    }
    // Connects to the daemon and waits until the mixer's serial is known.
    void connectTo(FakeGoXlrDaemon& daemon) {
        package->setUrl(QString::fromStdString(daemon.url()));
        ASSERT_TRUE(waitFor([&] { return package->client().mixerId().has_value(); }));
    }
};

} // namespace lattiscope::testing

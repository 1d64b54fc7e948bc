#pragma once

#include "apps/common/DataFolderLock.h"
#include "apps/common/EmbeddedHost.h"
#include "apps/common/SleepWatch.h"
#include "core/engine/Core.h"
#include "core/services/KeyValueStore.h"
#include "packages/kit/AccountClient.h"
#include "packages/kit/PackageEnvironment.h"
#include "packages/kit/SecretStore.h"
#include "packages/kit/WindowKeys.h"

#include <memory>

namespace lattiscope {

// What both programs start with, in the order each part needs the one before: the store, the
// secrets, the host, the account client, and the core with the host's fetch and every package
// registered, and the watch that has connections checked when the computer wakes. The desktop
// program adds its window on top, the runner its project file.
class Startup {
public:
    // Opens the store in the folder (the user's data folder when empty) and takes the folder's
    // lock; raises Error when it cannot be opened, DataFolderBusy when another program has it.
    Startup(const QString& dataDir, int64_t startupDelayMs = PackageEnvironment{}.startupDelayMs);
    ~Startup();
    Startup(const Startup&) = delete;
    Startup& operator=(const Startup&) = delete;

    KeyValueStore& store() { return *store_; }
    // The data folder in use.
    QString dataFolder() const;
    SecretStore& secrets() { return *secrets_; }
    EmbeddedHost& host() { return host_; }
    Core& core() { return core_; }
    AccountClient& account() { return *account_; }
    // Where a program with a window hands its key events to the packages.
    WindowKeys& windowKeys() { return windowKeys_; }

private:
    std::unique_ptr<KeyValueStore> store_;
    DataFolderLock lock_;
    std::unique_ptr<SecretStore> secrets_;
    EmbeddedHost host_; // outlives the core, whose packages talk to it
    std::unique_ptr<AccountClient> account_;
    WindowKeys windowKeys_;
    Core core_;
    SleepWatch sleepWatch_;
};

} // namespace lattiscope

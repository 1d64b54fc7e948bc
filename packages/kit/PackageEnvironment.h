#pragma once

#include "packages/kit/ServiceAddresses.h"

#include <QLoggingCategory>
#include <cstdint>

namespace lattiscope {

class AccountClient;
class HostBridge;
class KeyValueStore;
class SecretStore;
struct WindowKeys;

// What the programs hand to the packages they register.
struct PackageEnvironment {
    // Delay of the start-up event after the packages are registered.
    int64_t startupDelayMs = 5000;
    // The persistent store for package settings; packages that keep settings need it.
    KeyValueStore* store = nullptr;
    // The host's procedures, commands and events.
    HostBridge* host = nullptr;
    // Tokens, passwords and API keys go here, never into `store` directly.
    SecretStore* secrets = nullptr;
    ServiceAddresses addresses;
    // The user's account at the account service, with the credentials linked there.
    AccountClient* account = nullptr;
    // The application window's key events; none without a window.
    WindowKeys* windowKeys = nullptr;
};

// The diagnostic log category of one package, "lattiscope.<id>" (for example
// "lattiscope.obs"); made once per id and kept for the program's life.
const QLoggingCategory& packageLog(const char* id);

} // namespace lattiscope

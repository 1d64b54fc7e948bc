#pragma once

#include "core/services/Fetch.h"
#include "packages/kit/RunEnds.h"
#include "packages/kit/ServiceAddresses.h"

#include <QLoggingCategory>
#include <cstdint>
#include <functional>
#include <memory>

namespace lattiscope {

class AccountClient;
class HostBridge;
class KeyValueStore;
class Package;
class Rehearsal;
class SecretStore;
struct WindowKeys;

// What the programs hand to the packages they register; a package is made from this alone.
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
    // HTTP requests; none where the program makes none.
    FetchFn fetch;
    // Where the text graphs print goes (the Print Output panel, the runner's output).
    std::function<void(const QString&)> print;
    // The runs that end, for events about failed runs.
    RunEnds runs;
    // The rehearsal runs may be in (see Rehearsal::on): what they store goes to its copy.
    Rehearsal* rehearsal = nullptr;
};

// The one shape every package is made in.
using PackageMaker = std::unique_ptr<Package> (*)(const PackageEnvironment& environment);

// The diagnostic log category of one package, "lattiscope.<id>" (for example
// "lattiscope.obs"); made once per id and kept for the program's life.
const QLoggingCategory& packageLog(const char* id);

} // namespace lattiscope

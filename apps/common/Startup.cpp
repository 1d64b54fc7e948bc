#include "apps/common/Startup.h"

#include "packages/Registration.h"

namespace lattiscope {

namespace {

std::unique_ptr<KeyValueStore> openStore(const QString& dataDir) {
    return std::make_unique<KeyValueStore>(dataDir.isEmpty() ? KeyValueStore::defaultFolder()
                                                             : dataDir);
}

} // namespace

Startup::Startup(const QString& dataDir, int64_t startupDelayMs)
    : store_(openStore(dataDir)), secrets_(std::make_unique<SecretStore>(store_.get())) {
    core_.fetch = host_.fetch();
    registerPackages(core_, {.startupDelayMs = startupDelayMs,
                             .store = store_.get(),
                             .host = &host_.bridge(),
                             .secrets = secrets_.get(),
                             .addresses = ServiceAddresses::fromEnvironment()});
}

Startup::~Startup() = default;

} // namespace lattiscope

/*
 * Assembles the program's shared parts: the key-value store, the data folder lock, the secret
 * store and the embedded host. It then sets the core's fetch and creates the account client, and
 * registers the packages. The steps depend on one another: the lock uses the store's folder, and
 * the packages receive pointers to the store, the host bridge, the secrets, the account client and
 * the window keys.
 */
#include "apps/common/Startup.h"

#include "packages/Registration.h"

#include <QFileInfo>

namespace lattiscope {

namespace {

std::unique_ptr<KeyValueStore> openStore(const QString& dataDir) {
    // An empty data dir means the store's default folder.
    return std::make_unique<KeyValueStore>(dataDir.isEmpty() ? KeyValueStore::defaultFolder()
                                                             : dataDir);
}

// The account service's page posts to 25000; tests and self-hosters may choose another port.
EmbeddedHost::Options hostOptions() {
    EmbeddedHost::Options options;
    bool isPort = false;
    uint port = qEnvironmentVariable("LATTISCOPE_ACCOUNT_TOKEN_PORT").toUInt(&isPort);
    // Only a whole number from 1 to 65535 replaces the default port; an unset variable or any
    // other text keeps 25000.
    if (isPort && port > 0 && port < 65536) options.accountTokenPort = uint16_t(port);
    return options;
}

} // namespace

Startup::Startup(const QString& dataDir, int64_t startupDelayMs)
    : store_(openStore(dataDir)), lock_(dataFolder()),
      secrets_(std::make_unique<SecretStore>(store_.get())), host_(hostOptions()) {
    core_.fetch = host_.fetch();
    ServiceAddresses addresses = ServiceAddresses::fromEnvironment();
    account_ = std::make_unique<AccountClient>(core_.fetch, &host_.bridge(), secrets_.get(),
                                               addresses[Service::Account]);
    registerPackages(core_, {.startupDelayMs = startupDelayMs,
                             .store = store_.get(),
                             .host = &host_.bridge(),
                             .secrets = secrets_.get(),
                             .addresses = addresses,
                             .account = account_.get(),
                             .windowKeys = &windowKeys_});
}

Startup::~Startup() = default;

QString Startup::dataFolder() const {
    // The absolute directory that contains the store's path.
    return QFileInfo(store_->path()).absolutePath();
}

} // namespace lattiscope

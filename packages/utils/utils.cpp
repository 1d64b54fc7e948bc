#include "packages/utils/utils.h"

#include "packages/utils/UtilsFamilies.h"

#include <QObject>
#include <QTimer>

namespace lattiscope {

namespace {
// Owns the start-up timer, so it cannot fire into a package that is gone.
class UtilsPackage : public Package {
public:
    UtilsPackage() : Package(kUtilsName) {}
    QObject lifetime;
};
} // namespace

std::unique_ptr<Package> createUtilsPackage(const PackageEnvironment& environment) {
    auto package = std::make_unique<UtilsPackage>();
    utils::declarePrinting(*package, environment.print);
    utils::declareText(*package);
    utils::declareNumbers(*package);
    utils::declareTime(*package);
    utils::declareValues(*package);
    utils::declareStructures(*package);
    utils::declareEvents(*package);
    utils::declareRegex(*package);
    // Nodes that exist when the delay has passed run once per start.
    Package* raw = package.get();
    QTimer::singleShot(std::chrono::milliseconds(environment.startupDelayMs), &package->lifetime,
                       [raw] { raw->emitEvent(kStartedEvent); });
    return package;
}

} // namespace lattiscope

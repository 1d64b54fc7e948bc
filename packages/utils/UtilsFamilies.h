#pragma once

#include "core/schemas/Package.h"

#include <QString>
#include <functional>

// The Utils package is declared family by family, one file each.
namespace lattiscope::utils {

// What the Print node shows goes to `print`; nowhere when it is empty.
void declarePrinting(Package& package, std::function<void(const QString&)> print);
void declareText(Package& package);
void declareNumbers(Package& package);
void declareTime(Package& package);
void declareEvents(Package& package);
void declareValues(Package& package);
void declareStructures(Package& package);
void declareRegex(Package& package);

} // namespace lattiscope::utils

#pragma once

#include "core/schemas/Package.h"

// The Utils package is declared family by family, one file each.
namespace lattiscope::utils {

void declarePrinting(Package& package, Core& core);
void declareText(Package& package);
void declareNumbers(Package& package);
void declareTime(Package& package);
void declareEvents(Package& package);
void declareValues(Package& package);
void declareStructures(Package& package);
void declareRegex(Package& package);

} // namespace lattiscope::utils

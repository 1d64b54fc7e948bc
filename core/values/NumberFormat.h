#pragma once

#include <string>

namespace lattiscope {

// Formats a double exactly as JavaScript's String(number) does: shortest round-trip digits,
// "3" not "3.0", exponent form from 1e21 up and below 1e-6, "-0" as "0", "NaN", "Infinity".
std::string formatNumber(double value);

// Same text as formatNumber, appended to out so serialisers need no temporary string.
void appendNumber(std::string& out, double value);

} // namespace lattiscope

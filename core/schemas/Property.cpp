#include "core/schemas/Property.h"

#include <cmath>

namespace lattiscope {

namespace {

// A text names a number when it is that whole number's usual spelling ("2", "-7").
bool spellsNumber(const QString& text, const Value& number) {
    double n = number.toFloat();
    return std::floor(n) == n && std::fabs(n) <= 9007199254740992.0 &&
           text == QString::number(int64_t(n));
}

} // namespace

bool SourceOption::matches(const Value& stored) const {
    if (id.isNumber() && stored.isNumber()) return id.toFloat() == stored.toFloat();
    if (id.isNumber() && stored.kind() == ValueKind::String)
        return spellsNumber(stored.toStringValue(), id);
    if (stored.isNumber() && id.kind() == ValueKind::String)
        return spellsNumber(id.toStringValue(), stored);
    return id.identical(stored);
}

} // namespace lattiscope

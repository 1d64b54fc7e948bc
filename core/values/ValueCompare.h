#pragma once

#include "core/values/Value.h"

namespace lattiscope {

// JavaScript's ===: numbers (Int or Float alike), texts and booleans by value, lists and
// maps by identity.
inline bool strictEquals(const Value& a, const Value& b) {
    if (a.isNumber() && b.isNumber()) {
        if (a.kind() == ValueKind::Int && b.kind() == ValueKind::Int) return a.toInt() == b.toInt();
        return a.toFloat() == b.toFloat();
    }
    return a.identical(b);
}

} // namespace lattiscope

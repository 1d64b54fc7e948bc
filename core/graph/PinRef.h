#pragma once

#include "core/values/Option.h"

#include <QHash>
#include <QString>
#include <cstdint>

namespace lattiscope {

enum class PinDirection { Input, Output };

// Names one pin of one node: "<node id>:<i|o>:<pin id>". Pin ids may contain colons, so
// only the first two separate fields.
struct PinRef {
    int64_t nodeId = 0;
    PinDirection direction = PinDirection::Output;
    QString pinId;

    QString toString() const;
    static Option<PinRef> parse(const QString& text);
    bool operator==(const PinRef&) const = default;
};

inline size_t qHash(const PinRef& ref, size_t seed = 0) {
    return qHashMulti(seed, ref.nodeId, int(ref.direction), ref.pinId);
}

} // namespace lattiscope

template <> struct std::hash<lattiscope::PinRef> {
    size_t operator()(const lattiscope::PinRef& ref) const { return lattiscope::qHash(ref); }
};

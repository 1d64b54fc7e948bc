/*
 * Converts a pin reference to its "node:i|o:pin" text and back. Parsing splits only at the first
 * two colons, so a pin id keeps any colons it contains.
 */
#include "core/graph/PinRef.h"

namespace lattiscope {

QString PinRef::toString() const {
    return QString::number(nodeId) + (direction == PinDirection::Input ? ":i:" : ":o:") + pinId;
}

Option<PinRef> PinRef::parse(const QString& text) {
    qsizetype first = text.indexOf(':');
    if (first < 0) return None;
    qsizetype second = text.indexOf(':', first + 1);
    if (second < 0) return None;
    bool ok = false;
    // The node field must read as a whole number; an empty field fails the same way.
    int64_t node = text.left(first).toLongLong(&ok);
    if (!ok) return None;
    QStringView dir = QStringView(text).mid(first + 1, second - first - 1);
    // Only exactly "i" or "o" is accepted as a direction.
    if (dir != u"i" && dir != u"o") return None;
    return Some(PinRef{node, dir == u"i" ? PinDirection::Input : PinDirection::Output,
                       text.mid(second + 1)});
}

} // namespace lattiscope

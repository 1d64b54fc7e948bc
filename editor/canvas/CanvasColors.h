#pragma once

#include <QColor>

namespace lattiscope::editor::colors {

inline const QColor kBackground(38, 38, 38);
inline const QColor kFocus(234, 179, 8);
inline const QColor kFrame(0, 0, 0, 191); // black at 75 %
inline const QColor kExecHeader(33, 99, 235);
inline const QColor kBaseHeader(105, 105, 105);
inline const QColor kMissingHeader(110, 60, 40); // a node kept whose package is not loaded
inline const QColor kEventHeader(194, 0, 0);
inline const QColor kPureHeader(0, 142, 98);
inline const QColor kWarning(245, 158, 11);    // a node that cannot work as it stands
inline const QColor kBadgeText(254, 240, 138); // an event node's run policy, in its red header

} // namespace lattiscope::editor::colors

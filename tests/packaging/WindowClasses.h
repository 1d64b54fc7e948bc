#pragma once

#include <QStringList>

struct _XDisplay;

namespace lattiscope::testing {

// The WM_CLASS class names of the top-level windows a user sees on the X server: what a desktop
// matches a menu entry's StartupWMClass against.
QStringList shownWindowClasses(_XDisplay* display);

} // namespace lattiscope::testing

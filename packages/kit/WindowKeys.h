#pragma once

#include "core/engine/Signal.h"

#include <QString>

namespace lattiscope {

// The application window's own key events, each as the key value it produced ("a", "A",
// "Enter"). The desktop program feeds them; programs without a window have none.
struct WindowKeys {
    Signal<const QString&> pressed;
    Signal<const QString&> released;
};

} // namespace lattiscope

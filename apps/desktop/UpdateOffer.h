#pragma once

#include "apps/desktop/UpdateCheck.h"

namespace lattiscope {

class ShellWindow;

// Looks for a newer release in the background; when a signed one is found, asks whether to
// install it, puts it in place of the running program and offers a restart.
void checkForUpdates(ShellWindow& window, FetchFn fetch, UpdateSource source);

} // namespace lattiscope

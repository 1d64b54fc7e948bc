#pragma once

#include "core/engine/Signal.h"

namespace lattiscope {

// The computer woke from sleep. The program's own clock stood still meanwhile, so what waits
// on it (a connection's silence bound and backoff, an hourly token check) looks again now:
// every identified connection is checked, then `computerWoke` is told. The programs hear the
// wake from the system and call this.
void afterSleep();
Signal<>& computerWoke();

} // namespace lattiscope

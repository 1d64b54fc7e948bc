/*
 * Logs the wake, has every identified connection check itself, then emits the program-wide wake
 * signal.
 */
#include "packages/kit/AfterSleep.h"

#include "packages/kit/ConnectionState.h"
#include "packages/kit/KitLog.h"

namespace lattiscope {

void afterSleep() {
    qCInfo(lcConnections) << "The computer woke: every connection is checked now";
    ConnectionStatus::checkAllNow();
    computerWoke().emit();
}

Signal<>& computerWoke() {
    static Signal<> woke;
    return woke;
}

} // namespace lattiscope

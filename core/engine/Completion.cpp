/*
 * Resumes a suspended coroutine on a later turn of the Qt event loop, not inside the current call.
 */
#include "core/engine/Completion.h"

#include <QCoreApplication>

namespace lattiscope {

void resumeOnNextTurn(std::coroutine_handle<> waiter) {
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [waiter] { waiter.resume(); }, Qt::QueuedConnection);
}

} // namespace lattiscope

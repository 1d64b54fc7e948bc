#include "apps/desktop/WindowKeyFilter.h"

#include "packages/kit/WindowKeys.h"

#include <QKeyEvent>

namespace lattiscope {

bool WindowKeyFilter::eventFilter(QObject* watched, QEvent* event) {
    // A key reaches its window first and then the widgets inside; looking at windows only
    // sees each key once.
    if (!watched->isWindowType()) return false;
    if (event->type() == QEvent::KeyPress) {
        keys_.pressed.emit(static_cast<QKeyEvent*>(event)->text());
    } else if (event->type() == QEvent::KeyRelease) {
        // A held key repeats its press; the releases X sends between repeats are not real.
        auto* key = static_cast<QKeyEvent*>(event);
        if (!key->isAutoRepeat()) keys_.released.emit(key->text());
    }
    return false;
}

} // namespace lattiscope

#include "apps/common/SleepWatch.h"

#include "packages/kit/AfterSleep.h"

#include <QDBusMessage>

namespace lattiscope {

SleepWatch::SleepWatch(QDBusConnection bus)
    : prepareForSleep_(std::move(bus), {kService, kPath, kInterface, "PrepareForSleep"},
                       [](const QDBusMessage& message) {
                           // True as the computer goes to sleep, false once it is awake.
                           if (message.signature() == "b" && !message.arguments()[0].toBool())
                               afterSleep();
                       }) {}

} // namespace lattiscope

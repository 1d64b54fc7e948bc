#pragma once

#include "core/schemas/Package.h"
#include "core/values/Type.h"

namespace lattiscope {

// The types of the EventSub nodes' pins: those the package registers and those only pins use.
struct EventSubTypes {
    TypePtr contribution, chatBroadcaster, chatChatter, badges, message, notice;
    TypePtr emotes, pollBeginChoice, choice, outcomesBegin, outcomesProgress;
    EnumPtr predictionStatus;

    static EventSubTypes declare(Package& package);
};

} // namespace lattiscope

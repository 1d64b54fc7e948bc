#pragma once

#include "core/schemas/Package.h"

namespace lattiscope {

// The types of the Twitch nodes' pins: the registered ones and those only pins use.
struct TwitchTypes {
    TypePtr reward, redemption, userSubscription, chatter, poll, choices;
    EnumPtr redemptionStatus, userType, broadcasterType, announcementColor, pollStatus;

    static TwitchTypes declare(Package& package);
};

} // namespace lattiscope

#include "DiscordFixture.h"

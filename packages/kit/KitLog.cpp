/*
 * Defines the kit's logging categories, each under a lattiscope name, for the code that includes
 * KitLog.h.
 */
#include "packages/kit/KitLog.h"

Q_LOGGING_CATEGORY(lcSecrets, "lattiscope.secrets")
Q_LOGGING_CATEGORY(lcSettings, "lattiscope.settings")
Q_LOGGING_CATEGORY(lcLocalServers, "lattiscope.websocket-server")
Q_LOGGING_CATEGORY(lcConnections, "lattiscope.connections")

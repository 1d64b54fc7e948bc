/*
 * Defines the logging categories declared in Log.h, one per area.
 */
#include "core/services/Log.h"

Q_LOGGING_CATEGORY(lcTypes, "lattiscope.types")
Q_LOGGING_CATEGORY(lcModel, "lattiscope.model")
Q_LOGGING_CATEGORY(lcEngine, "lattiscope.engine")

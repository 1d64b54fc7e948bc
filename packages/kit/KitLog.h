#pragma once

#include <QLoggingCategory>

// The kit's own diagnostic log.
Q_DECLARE_LOGGING_CATEGORY(lcSecrets)
Q_DECLARE_LOGGING_CATEGORY(lcSettings)
Q_DECLARE_LOGGING_CATEGORY(lcLocalServers)
Q_DECLARE_LOGGING_CATEGORY(lcConnections)

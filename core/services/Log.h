#pragma once

#include <QLoggingCategory>

// The diagnostic log: one category per area, to stderr.
Q_DECLARE_LOGGING_CATEGORY(lcTypes)
Q_DECLARE_LOGGING_CATEGORY(lcModel)
Q_DECLARE_LOGGING_CATEGORY(lcEngine)

#pragma once

#include <QRegularExpression>
#include <QString>

namespace lattiscope::utils {

// A pattern in the ECMAScript syntax (no flags), compiled for PCRE2 so that it matches as it
// would in JavaScript.
QRegularExpression ecmaScriptRegex(const QString& pattern);

// The PCRE2 pattern that means what the ECMAScript pattern means.
QString translateEcmaScriptPattern(const QString& pattern);

} // namespace lattiscope::utils

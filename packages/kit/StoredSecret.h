#pragma once

#include "packages/kit/SecretStore.h"

#include <QString>
#include <boost/json/value.hpp>
#include <optional>

namespace lattiscope {

// Secrets kept as JSON text, as they have always been stored: a token or key as a JSON string,
// an authorization answer as its JSON record. A stored value of another shape is told in the
// log (naming the key, never the value) and counts as absent; it stays stored, so nothing is
// lost. Without a secret store nothing is read or kept.
std::optional<boost::json::value> readSecretJson(SecretStore* secrets, const QString& key);
std::optional<QString> readSecretText(SecretStore* secrets, const QString& key);
[[nodiscard]] SecretSaved writeSecretJson(SecretStore* secrets, const QString& key,
                                          const boost::json::value& json);
// Keeps the text as a JSON string; none removes the secret.
[[nodiscard]] SecretSaved writeSecretText(SecretStore* secrets, const QString& key,
                                          const std::optional<QString>& text);

// A secret an earlier version kept in the clear inside a stored setting moves to the secret
// store. Until it is kept there (or while there is no secret store) the setting must still
// hold it, so nothing is lost.
SecretSaved moveClearSecret(SecretStore* secrets, const QString& key, const QString& clear);

} // namespace lattiscope

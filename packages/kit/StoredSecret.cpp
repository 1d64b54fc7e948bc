/*
 * Keeps secrets as JSON text in the secret store. Reads parse the text and check its shape,
 * logging the key when it is wrong; writes serialize before handing over. With a null store
 * nothing is read or written.
 */
#include "packages/kit/StoredSecret.h"

#include "core/values/JsonText.h"
#include "core/values/JsonWriter.h"
#include "packages/kit/KitLog.h"
#include "packages/kit/PersistedSetting.h"

namespace lattiscope {

namespace {

void logMalformedSecret(const QString& key, const char* why) {
    qCWarning(lcSecrets).noquote() << "The stored secret" << key << "is ignored:" << why;
}

} // namespace

std::optional<boost::json::value> readSecretJson(SecretStore* secrets, const QString& key) {
    // Uses get, so a keyring that could not be read is treated the same as a missing secret.
    auto text = secrets ? secrets->get(key) : std::nullopt;
    if (!text) return std::nullopt;
    auto json = parseStoredText(*text);
    if (!json) logMalformedSecret(key, "not JSON");
    return json;
}

std::optional<QString> readSecretText(SecretStore* secrets, const QString& key) {
    auto json = readSecretJson(secrets, key);
    if (!json) return std::nullopt;
    // Valid JSON that is not a string, such as a number, is logged and read as none.
    if (!json->is_string()) {
        logMalformedSecret(key, "not a text in JSON");
        return std::nullopt;
    }
    return stringValueText(*json);
}

SecretSaved writeSecretJson(SecretStore* secrets, const QString& key,
                            const boost::json::value& json) {
    if (!secrets) return {};
    return secrets->set(key, QString::fromStdString(writeJson(json)));
}

SecretSaved writeSecretText(SecretStore* secrets, const QString& key,
                            const std::optional<QString>& text) {
    if (text) return writeSecretJson(secrets, key, toJsonText(*text));
    // Writing none removes the secret and reports it as kept, as any write does when there is no
    // store.
    if (secrets) secrets->remove(key);
    return {};
}

SecretSaved moveClearSecret(SecretStore* secrets, const QString& key, const QString& clear) {
    // Hands the text over unchanged. With no store it reports not kept, so the caller leaves the
    // setting holding it.
    return secrets ? secrets->set(key, clear) : SecretSaved{false, "no secret store"};
}

} // namespace lattiscope

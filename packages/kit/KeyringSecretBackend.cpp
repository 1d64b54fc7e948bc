/*
 * Implements SecretBackend on libsecret. Each secret is a password item under one schema, found by
 * a single "key" string attribute, and stored in the default collection with a label that names
 * the key. openKeyringBackend gives a backend only when a session bus address is set and a Secret
 * Service session opens, and null otherwise. Every call is synchronous and blocks until the
 * service answers.
 */
#include "packages/kit/KitLog.h"
#include "packages/kit/SecretStore.h"

#include <libsecret/secret.h>

namespace lattiscope {

namespace {

const SecretSchema* schema() {
    // The schema has a single attribute, key; the nullptr entry ends the attribute list.
    static const SecretSchema kSchema = {
        "app.lattiscope.Secret",
        SECRET_SCHEMA_NONE,
        {{"key", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
        0,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr};
    return &kSchema;
}

// Takes the error's message (never a secret) and frees it.
QString takeMessage(GError* error) {
    // A null error gives an empty message and nothing to free.
    QString message = error ? QString::fromUtf8(error->message) : QString();
    if (error) g_error_free(error);
    return message;
}

class KeyringSecretBackend : public SecretBackend {
    // A lookup of an item in a locked collection whose unlock prompt was dismissed, or could
    // not be shown, finds nothing and says nothing: the item is there, only locked.
    static bool lockedItemFor(const QString& key) {
        // SECRET_SEARCH_ALL without the unlock flag lists all matching items, locked or not, and
        // does not prompt.
        GList* items = secret_password_search_sync(schema(), SECRET_SEARCH_ALL, nullptr, nullptr,
                                                   "key", key.toUtf8().constData(), nullptr);
        bool locked = false;
        for (GList* item = items; item; item = item->next)
            locked = locked || (SECRET_IS_ITEM(item->data) &&
                                secret_item_get_locked(SECRET_ITEM(item->data)));
        g_list_free_full(items, g_object_unref);
        return locked;
    }

public:
    QString name() const override { return "the desktop's Secret Service"; }

    SecretRead read(const QString& key) override {
        GError* error = nullptr;
        gchar* value = secret_password_lookup_sync(schema(), nullptr, &error, "key",
                                                   key.toUtf8().constData(), nullptr);
        if (error) {
            // A value returned alongside an error is freed too.
            if (value) secret_password_free(value);
            return SecretRead::failed(takeMessage(error));
        }
        // No value and no error means the item is either missing or locked; only a locked item is
        // reported as a failure.
        if (!value)
            return lockedItemFor(key) ? SecretRead::failed("the keyring is locked") : SecretRead{};
        QString text = QString::fromUtf8(value);
        // The string is freed with libsecret's own function rather than g_free.
        secret_password_free(value);
        return {text};
    }

    bool set(const QString& key, const QString& value) override {
        GError* error = nullptr;
        QByteArray label = ("Lattiscope: " + key).toUtf8();
        bool stored = secret_password_store_sync(
            schema(), SECRET_COLLECTION_DEFAULT, label.constData(), value.toUtf8().constData(),
            nullptr, &error, "key", key.toUtf8().constData(), nullptr);
        // The error is only logged; the caller gets the returned flag alone.
        if (error) qCWarning(lcSecrets).noquote() << "Keyring store failed:" << takeMessage(error);
        return stored;
    }

    void remove(const QString& key) override {
        GError* error = nullptr;
        secret_password_clear_sync(schema(), nullptr, &error, "key", key.toUtf8().constData(),
                                   nullptr);
        // A failed clear is only logged, and the caller is not told.
        if (error) qCWarning(lcSecrets).noquote() << "Keyring clear failed:" << takeMessage(error);
    }
};

} // namespace

std::unique_ptr<SecretBackend> openKeyringBackend() {
    // Without a session bus there can be no Secret Service, so null is returned without trying.
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) return nullptr;
    // Opening a session needs a keyring daemon that answers, not just the bus.
    GError* error = nullptr;
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
    if (!service) {
        qCInfo(lcSecrets).noquote() << "No Secret Service:" << takeMessage(error);
        return nullptr;
    }
    // The service object is only a probe; the backend's calls pass a null service to libsecret's
    // sync functions.
    g_object_unref(service);
    return std::make_unique<KeyringSecretBackend>();
}

} // namespace lattiscope

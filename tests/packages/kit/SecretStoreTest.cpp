/*
 * Tests SecretStore with and without a keyring backend. MemoryKeyring writes to a map the test
 * owns, so the test can look at what the keyring holds and make it refuse or fail. Without a
 * keyring, secrets stay in the KeyValueStore under their own keys. With one, a clear copy moves
 * into the keyring on its first read, unless the keyring refuses. Other tests check that values
 * never reach the log and that a failed read stays apart from a missing secret.
 */
#include "packages/kit/SecretStore.h"

#include "LogCapture.h"
#include "TestSecretBackends.h"
#include "core/services/KeyValueStore.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <map>

using namespace lattiscope;

namespace {

using lattiscope::testing::MemoryKeyring;

// dir is declared before store, so the directory exists when the store is built on its path.
struct SecretStoreTest : ::testing::Test {
    QTemporaryDir dir;
    KeyValueStore store{dir.path()};
    std::map<QString, QString> keyring;
};

} // namespace

TEST_F(SecretStoreTest, WithoutAKeyringSecretsStayInTheStoreUnderTheirOwnKeys) {
    // With no backend, set writes the value as plain text under the same key.
    SecretStore secrets(&store);
    EXPECT_TRUE(secrets.set("lt-auth-token", "s3cret-token").kept);
    EXPECT_EQ(store.get("lt-auth-token"), "s3cret-token"); // the stored data carries over
    EXPECT_EQ(secrets.get("lt-auth-token"), "s3cret-token");
    secrets.remove("lt-auth-token");
    EXPECT_FALSE(store.get("lt-auth-token"));
}

TEST_F(SecretStoreTest, ASecretKeptInTheClearMovesIntoTheKeyringOnItsFirstRead) {
    store.set("lt-auth-token", "old-token");
    auto keyringBackend = std::make_unique<MemoryKeyring>(keyring);
    // A reference is kept before the backend moves into the store, so the test can later make it
    // refuse.
    MemoryKeyring& backend = *keyringBackend;
    SecretStore secrets(std::move(keyringBackend), &store);

    EXPECT_EQ(secrets.get("lt-auth-token"), "old-token");
    EXPECT_EQ(keyring["lt-auth-token"], "old-token");
    // After the first read the value sits in the keyring and the key is gone from the store. The
    // second read is then answered from the keyring.
    EXPECT_FALSE(store.get("lt-auth-token")) << "the clear copy stays behind";
    EXPECT_EQ(secrets.get("lt-auth-token"), "old-token");

    // A keyring that refuses the move keeps the clear copy: the secret is never lost.
    store.set("obs-password", "pw");
    // With moves refused, the read still returns the clear value and the store keeps its copy.
    backend.refuses = true;
    EXPECT_EQ(secrets.get("obs-password"), "pw");
    EXPECT_EQ(store.get("obs-password"), "pw");
}

TEST_F(SecretStoreTest, SecretsNeverReachTheLog) {
    auto keyringBackend = std::make_unique<MemoryKeyring>(keyring);
    keyringBackend->refuses = true;
    SecretStore secrets(std::move(keyringBackend), &store);
    QString log = lattiscope::testing::captureLog([&] {
                      // The refusal comes back as the notSaved text, naming the backend's reason.
                      EXPECT_EQ(secrets.set("openai-key", "sk-very-secret").notSaved(),
                                "not saved: memory keyring refused it");
                      secrets.get("openai-key");
                      secrets.remove("openai-key");
                  }).join("\n");
    // The log names the key but must not contain the value.
    EXPECT_TRUE(log.contains("openai-key")) << "the failure is reported";
    EXPECT_FALSE(log.contains("sk-very-secret")) << log.toStdString();
}

// A keyring that cannot be read says why, and the clear copy is neither returned in its place
// nor moved over what the keyring may hold.
TEST_F(SecretStoreTest, AReadThatFailsIsNotAMissingSecret) {
    store.set("obs-password", "clear");
    keyring["obs-password"] = "kept";
    auto keyringBackend = std::make_unique<MemoryKeyring>(keyring);
    // Only the first read fails, so the second shows the keyring's value was kept.
    keyringBackend->readsToFail = 1;
    SecretStore secrets(std::move(keyringBackend), &store);

    SecretRead failed = secrets.read("obs-password");
    EXPECT_FALSE(failed.wasRead());
    EXPECT_EQ(failed.failure, "the keyring is locked");
    EXPECT_EQ(failed.value, std::nullopt);
    // The failed read changed neither the keyring nor the store, so the clear copy did not replace
    // what the keyring holds.
    EXPECT_EQ(keyring["obs-password"], "kept");
    EXPECT_EQ(store.get("obs-password"), "clear");

    SecretRead answered = secrets.read("obs-password");
    EXPECT_TRUE(answered.wasRead());
    EXPECT_EQ(answered.value, "kept");
}

#include "packages/kit/StoredSecret.h"

#include "LogCapture.h"
#include "TestSecretBackends.h"

#include <gtest/gtest.h>

using namespace lattiscope;
using lattiscope::testing::captureLog;
using lattiscope::testing::MemoryKeyring;

namespace {

struct StoredSecretTest : ::testing::Test, lattiscope::testing::StoreWithSecrets {};

} // namespace

// A stored value of the wrong shape is told (naming the key, never the value), reads as no
// secret, and stays stored.
TEST_F(StoredSecretTest, AMalformedSecretIsToldReadsAsNoneAndStaysStored) {
    struct Case {
        const char* stored;
        std::optional<QString> text;
        const char* told; // empty: nothing is logged
    };
    for (const Case& c : {Case{R"("sk-1")", "sk-1", ""}, Case{"sk-2", std::nullopt, "not JSON"},
                          Case{R"({"token":"sk-3"})", std::nullopt, "not a text in JSON"}}) {
        store.set("ChatGptKey", c.stored);
        QStringList log =
            captureLog([&] { EXPECT_EQ(readSecretText(&secrets, "ChatGptKey"), c.text); });
        EXPECT_EQ(store.get("ChatGptKey"), c.stored) << c.stored;
        if (*c.told == 0) {
            EXPECT_TRUE(log.isEmpty()) << c.stored;
            continue;
        }
        ASSERT_EQ(log.size(), 1) << c.stored;
        EXPECT_TRUE(log.front().contains("ChatGptKey") && log.front().contains(c.told))
            << log.front().toStdString();
        EXPECT_FALSE(log.front().contains("sk-")) << "the secret reached the log";
    }
    EXPECT_TRUE(readSecretJson(&secrets, "ChatGptKey")->is_object());
}

TEST_F(StoredSecretTest, TextIsKeptAsJsonAndNoneRemovesIt) {
    EXPECT_TRUE(writeSecretText(&secrets, "lt-auth-token", "tok\"en").kept);
    EXPECT_EQ(store.get("lt-auth-token"), R"("tok\"en")");
    EXPECT_EQ(readSecretText(&secrets, "lt-auth-token"), "tok\"en");
    EXPECT_TRUE(writeSecretText(&secrets, "lt-auth-token", std::nullopt).kept);
    EXPECT_FALSE(store.get("lt-auth-token"));
    // Without a secret store nothing is read or kept, and nothing fails.
    EXPECT_TRUE(writeSecretText(nullptr, "lt-auth-token", "token").kept);
    EXPECT_EQ(readSecretText(nullptr, "lt-auth-token"), std::nullopt);
}

// A setting drops a secret it kept in the clear only once the secret store took it.
TEST_F(StoredSecretTest, AClearSecretLeavesTheSettingOnlyOnceTheSecretStoreHasIt) {
    std::map<QString, QString> keyring;
    auto backend = std::make_unique<MemoryKeyring>(keyring);
    MemoryKeyring& memory = *backend;
    SecretStore withKeyring(std::move(backend), &store);

    EXPECT_TRUE(moveClearSecret(&withKeyring, "obs-password", "pw1").kept);
    EXPECT_EQ(keyring["obs-password"], "pw1");
    memory.refuses = true;
    EXPECT_FALSE(moveClearSecret(&withKeyring, "obs-password", "pw2").kept);
    EXPECT_EQ(keyring["obs-password"], "pw1");
    EXPECT_EQ(moveClearSecret(nullptr, "obs-password", "pw3").notSaved(),
              "not saved: no secret store");
}

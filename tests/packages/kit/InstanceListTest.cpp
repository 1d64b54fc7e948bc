/*
 * Tests how InstanceList keeps a list of addresses as JSON text in the store, with their passwords
 * held in the secret store. Opening the list moves any password stored in the clear into the
 * secret store and keeps the first entry for a repeated address. A malformed stored list is left
 * as it is until the list changes.
 */
#include "packages/kit/InstanceList.h"

#include "TestSecretBackends.h"
#include "core/values/Error.h"

#include <gtest/gtest.h>

using namespace lattiscope;

namespace {

const QString kKey = "obs-instances";
const QString kA = "ws://127.0.0.1:4455";
const QString kB = "ws://127.0.0.1:4456";

struct InstanceListTest : ::testing::Test, lattiscope::testing::StoreWithSecrets {
    std::unique_ptr<InstanceList> open() {
        return std::make_unique<InstanceList>(
            InstanceList::Options{&store, &secrets, kKey, "obs-instances.password.", "OBS"});
    }
    void storeList(const QString& json) { store.set(kKey, json); }
    QString storedList() { return store.get(kKey).value_or(""); }
    static QString entry(const QString& url, const char* password = nullptr) {
        return QString(R"({"url":"%1","password":%2})")
            .arg(url, password ? QString("\"%1\"").arg(password) : QString("null"));
    }
};

} // namespace

TEST_F(InstanceListTest, APasswordInTheClearMovesToTheSecretStoreAndEachAddressIsKeptOnce) {
    // The third entry repeats kA without a password, so only the first kA entry survives, and its
    // password leaves the stored list.
    storeList("[" + entry(kA, "s3cret") + "," + entry(kB) + "," + entry(kA) + "]");
    auto list = open();
    EXPECT_EQ(list->addresses(), (std::vector{kA, kB}));
    EXPECT_EQ(storedList(), "[" + entry(kA) + "," + entry(kB) + "]");
    EXPECT_EQ(list->secret(kA).value, "s3cret");
    EXPECT_EQ(store.get("obs-instances.password." + kA), "s3cret");
    EXPECT_EQ(list->secret(kB).value, std::nullopt);
}

// Nothing is lost: the clear copy stays in the list until the secret store takes a secret
// for that address.
TEST_F(InstanceListTest, APasswordTheSecretStoreRefusesStaysInTheList) {
    keyringRefuses = true;
    storeList("[" + entry(kA, "old") + "]");
    auto list = open();
    EXPECT_EQ(storedList(), "[" + entry(kA, "old") + "]");
    EXPECT_EQ(list->secret(kA).value, "old");
    // While the secret store refuses, setSecret reports kept as false and the clear password stays
    // in the list.
    EXPECT_FALSE(list->setSecret(kA, "new").kept);
    EXPECT_EQ(storedList(), "[" + entry(kA, "old") + "]");

    keyringRefuses = false;
    EXPECT_TRUE(list->setSecret(kA, "new").kept);
    EXPECT_EQ(storedList(), "[" + entry(kA) + "]");
    EXPECT_EQ(list->secret(kA).value, "new");

    // Removing an address also clears its secret under the password prefix plus the address.
    list->remove(kA);
    EXPECT_EQ(storedList(), "[]");
    EXPECT_FALSE(store.get("obs-instances.password." + kA));
}

TEST_F(InstanceListTest, AMalformedStoredListIsKeptUntilTheListChanges) {
    // A number where the url text should be makes the list unreadable, so no address is listed.
    storeList(R"([{"url":4455}])");
    auto list = open();
    EXPECT_TRUE(list->addresses().empty());
    EXPECT_EQ(storedList(), R"([{"url":4455}])");
    list->add(kA);
    EXPECT_EQ(storedList(), "[" + entry(kA) + "]");
}

TEST_F(InstanceListTest, NodesChooseAListedAddressOrFailSayingNoneIsAvailable) {
    storeList("[" + entry(kA) + "]");
    auto list = open();
    EXPECT_EQ(list->resourceType()->name, "OBS Instance");
    ASSERT_EQ(list->resourceType()->sources().size(), 1u);
    EXPECT_EQ(list->resourceType()->sources().front().id, kA);

    Value chosen(Option<Value>::some(Value(kA)));
    EXPECT_EQ(list->require(chosen), kA);
    // These are no choice, an address that is not listed, and a value that is not an option; none
    // of them is accepted.
    for (const Value& choice :
         {Value(Option<Value>(None)), Value(Option<Value>::some(Value(kB))), Value(int64_t(1))}) {
        EXPECT_EQ(list->chosen(choice), std::nullopt);
        try {
            list->require(choice);
            ADD_FAILURE() << "an instance that is not listed was accepted";
        } catch (const Error& e) {
            EXPECT_EQ(e.message(), "No OBS instance available!");
        }
    }
}

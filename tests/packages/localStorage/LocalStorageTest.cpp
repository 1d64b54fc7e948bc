/*
 * Runs the local storage nodes against a real key-value store kept in a temporary folder, then
 * checks both what the nodes read back and what the store itself holds. The members are built in
 * declaration order: the folder first, then the store inside it, then the package, which gets only
 * a raw pointer to the store. run and get each add a fresh node, use it once and then delete it,
 * so no two calls share a node.
 */
#include "packages/localStorage/localStorage.h"

#include "LogCapture.h"
#include "PackageHarness.h"
#include "core/services/KeyValueStore.h"
#include "core/values/JsonValueType.h"

#include <QTemporaryDir>
#include <boost/json/parse.hpp>

using namespace lattiscope;
using namespace lattiscope::testing;

namespace {

// The nodes on a real store file in a temporary folder.
struct LocalStorageTest : PackageHarness {
    QTemporaryDir folder;
    std::unique_ptr<KeyValueStore> store = std::make_unique<KeyValueStore>(folder.path());
    Package& storage = use(createLocalStoragePackage, {.store = store.get()});

    void run(const QString& schema, const QString& key, std::optional<Value> value = {}) {
        Node* node = add(schema);
        set(node, "key", key);
        if (value) set(node, "value", *value);
        outputAfter({node});
        graph.deleteNode(node->id());
    }
    // A getter's output; absent when it failed.
    Value get(const QString& schema, const QString& key) {
        Node* node = add(schema);
        set(node, "key", key);
        Value out = evaluate(node, "output");
        graph.deleteNode(node->id());
        return out;
    }
};

Value jsonOf(const char* text) {
    return json::jsonFromPlain(boost::json::parse(text));
}

} // namespace

TEST_F(LocalStorageTest, TextIsKeptUnderThePrefixedKeyAcrossARestart) {
    run("Set Data", "score", QString("42"));
    EXPECT_EQ(get("Get Data", "score"), Value(Option<Value>::some(QString("42"))));
    // The first store is destroyed before the folder is reopened, which shows the text reached the
    // file. It is stored under "value-" plus the key, not under the bare key.
    store.reset();
    KeyValueStore reopened(folder.path());
    EXPECT_EQ(reopened.get("value-score"), "42");
    EXPECT_EQ(reopened.get("score"), std::nullopt);
}

TEST_F(LocalStorageTest, JsonIsStoredAsCompactTextAndReadBack) {
    // Set JSON Data writes compact text. Get Data therefore returns it without spaces, and Get
    // JSON Data parses that same text back into equal JSON.
    run("Set JSON Data", "config", jsonOf(R"({"scenes": ["intro", "main"], "volume": 0.5})"));
    EXPECT_EQ(get("Get Data", "config").toOption().unwrap().toStringValue(),
              R"({"scenes":["intro","main"],"volume":0.5})");
    EXPECT_EQ(json::jsonToJsonData(get("Get JSON Data", "config")),
              boost::json::parse(R"({"scenes":["intro","main"],"volume":0.5})"));
}

TEST_F(LocalStorageTest, RemovedAndAbsentKeysReadAsNone) {
    run("Set Data", "gone", QString("soon"));
    run("Remove Data", "gone");
    EXPECT_EQ(get("Get Data", "gone"), Value(Option<Value>(None)));
    // Removal erases the entry from the store itself, not just from what Get Data reports.
    EXPECT_EQ(store->get("value-gone"), std::nullopt);
}

TEST_F(LocalStorageTest, GetJsonDataFailsOnAnAbsentKeyOrTextThatIsNotJson) {
    run("Set Data", "plain", QString("not json"));
    struct Case {
        const char* key;
        const char* message;
    } cases[] = {{"absent", "Called `Option.unwrap()` on a `None` value"},
                 {"plain", "The document is not valid JSON"}};
    // Each failure must leave the getter's output absent and log its message exactly once: a None
    // unwrap for a missing key, and a parse error for plain text.
    for (const auto& c : cases) {
        LogCapture log;
        EXPECT_TRUE(get("Get JSON Data", c.key).isAbsent()) << c.key;
        EXPECT_EQ(log.matching(c.message).size(), 1) << log.all().toStdString();
    }
}

// What a rehearsal stores or removes, it sees itself; the store file never does, and the
// rehearsal's copy is gone once it ends.
TEST_F(LocalStorageTest, ARehearsalWritesOnlyToItsCopy) {
    run("Set Data", "kept", QString("live"));
    core.setRehearsing(true);
    run("Set Data", "new", QString("rehearsed"));
    run("Remove Data", "kept");
    EXPECT_EQ(get("Get Data", "new"), Value(Option<Value>::some(QString("rehearsed"))));
    EXPECT_EQ(get("Get Data", "kept"), Value(Option<Value>(None)));
    EXPECT_EQ(store->get("value-new"), std::nullopt);
    EXPECT_EQ(store->get("value-kept"), "live");
    // Ending the rehearsal drops its copy, so "new" is gone again and "kept" reads its live value.
    core.setRehearsing(false);
    EXPECT_EQ(get("Get Data", "new"), Value(Option<Value>(None)));
    EXPECT_EQ(get("Get Data", "kept"), Value(Option<Value>::some(QString("live"))));
}

#include "packages/localStorage/localStorage.h"

#include "core/JsonValueType.h"
#include "core/JsonWriter.h"
#include "core/KeyValueStore.h"
#include "core/ProjectDocument.h"
#include "core/SchemaHelpers.h"

namespace lattiscope {

namespace {

// Keeps graph data apart from the application's own keys.
QString storedKey(const Value& key) {
    return "value-" + key.toStringValue();
}

KeyValueStore& storeOrFail(KeyValueStore* store) {
    if (!store) throw Error("There is no local store here");
    return *store;
}

// The text stored under the node's key; None when the key is absent.
Option<Value> storedText(KeyValueStore* store, const Value& key) {
    auto text = storeOrFail(store).get(storedKey(key));
    return text ? Option<Value>::some(*text) : Option<Value>(None);
}

const PinSpec kKey{"key", stringType(), "Key"};

} // namespace

std::unique_ptr<Package> createLocalStoragePackage(Core&, KeyValueStore* store) {
    auto p = std::make_unique<Package>("Localstorage");
    p->createSchema(execNode("Set Data", {kKey, {"value", stringType(), "Value"}}, {},
                             [store](const Values& in) -> Values {
                                 storeOrFail(store).set(storedKey(in[0]), in[1].toStringValue());
                                 return {};
                             }));
    p->createSchema(execNode("Set JSON Data", {kKey, {"value", json::jsonType(), "Value"}}, {},
                             [store](const Values& in) -> Values {
                                 std::string text = writeJson(json::jsonToJsonData(in[1]));
                                 storeOrFail(store).set(storedKey(in[0]),
                                                        QString::fromStdString(text));
                                 return {};
                             }));
    p->createSchema(pureNode(
        "Get Data", {kKey}, {{"output", optionOf(stringType()), "Data"}},
        [store](const Values& in) -> Values { return {Value(storedText(store, in[0]))}; }));
    p->createSchema(pureNode("Get JSON Data", {kKey}, {{"output", json::jsonType(), "Data"}},
                             [store](const Values& in) -> Values {
                                 QString text = storedText(store, in[0]).unwrap().toStringValue();
                                 return {json::jsonFromPlain(parseJson(text.toUtf8()))};
                             }));
    p->createSchema(execNode("Remove Data", {kKey}, {}, [store](const Values& in) -> Values {
        storeOrFail(store).remove(storedKey(in[0]));
        return {};
    }));
    return p;
}

} // namespace lattiscope

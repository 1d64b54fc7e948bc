#include "packages/localStorage/localStorage.h"

#include "core/Core.h"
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

// The store as runs see it: during a rehearsal, writes go to the rehearsal's copy and reads
// see them there first, so nothing it does stays.
struct Storage {
    Core& core;
    KeyValueStore* store;

    KeyValueStore& storeOrFail() const {
        if (!store) throw Error("There is no local store here");
        return *store;
    }
    Rehearsal* rehearsal() const {
        Rehearsal* rehearsal = core.rehearsal();
        return rehearsal && rehearsal->on() ? rehearsal : nullptr;
    }
    void write(const Value& key, std::optional<QString> text) const {
        KeyValueStore& kept = storeOrFail();
        if (Rehearsal* copy = rehearsal())
            copy->store(storedKey(key), std::move(text));
        else if (text)
            kept.set(storedKey(key), *text);
        else
            kept.remove(storedKey(key));
    }
    // The text stored under the node's key; None when the key is absent.
    Option<Value> read(const Value& key) const {
        KeyValueStore& kept = storeOrFail();
        std::optional<QString> text;
        if (auto copied = rehearsal() ? rehearsal()->stored(storedKey(key)) : std::nullopt)
            text = *copied;
        else
            text = kept.get(storedKey(key));
        return text ? Option<Value>::some(*text) : Option<Value>(None);
    }
};

const PinSpec kKey{"key", stringType(), "Key"};

} // namespace

std::unique_ptr<Package> createLocalStoragePackage(Core& core, KeyValueStore* store) {
    const Storage storage{core, store};
    auto p = std::make_unique<Package>("Localstorage");
    p->createSchema(execNode("Set Data", {kKey, {"value", stringType(), "Value"}}, {},
                             [storage](const Values& in) -> Values {
                                 storage.write(in[0], in[1].toStringValue());
                                 return {};
                             }));
    p->createSchema(execNode("Set JSON Data", {kKey, {"value", json::jsonType(), "Value"}}, {},
                             [storage](const Values& in) -> Values {
                                 std::string text = writeJson(json::jsonToJsonData(in[1]));
                                 storage.write(in[0], QString::fromStdString(text));
                                 return {};
                             }));
    p->createSchema(
        pureNode("Get Data", {kKey}, {{"output", optionOf(stringType()), "Data"}},
                 [storage](const Values& in) -> Values { return {Value(storage.read(in[0]))}; }));
    p->createSchema(pureNode("Get JSON Data", {kKey}, {{"output", json::jsonType(), "Data"}},
                             [storage](const Values& in) -> Values {
                                 QString text = storage.read(in[0]).unwrap().toStringValue();
                                 return {json::jsonFromPlain(parseJson(text.toUtf8()))};
                             }));
    p->createSchema(execNode("Remove Data", {kKey}, {}, [storage](const Values& in) -> Values {
        storage.write(in[0], std::nullopt);
        return {};
    }));
    return p;
}

} // namespace lattiscope

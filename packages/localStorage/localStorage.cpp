/*
 * Provides the "Localstorage" nodes, which keep texts and JSON values in the environment's
 * key-value store. Each node's lambda captures one Storage by value, and Storage holds only the
 * store and rehearsal pointers. On every call it checks whether a rehearsal is on and sends reads
 * and writes either to the rehearsal's copy or to the real store. The Set nodes write text, Remove
 * writes an absent value, and the Get nodes read the text back; the JSON pair converts through the
 * JSON writer and parser.
 */
#include "packages/localStorage/localStorage.h"

#include "core/file/ProjectDocument.h"
#include "core/runs/Rehearsal.h"
#include "core/schemas/SchemaHelpers.h"
#include "core/services/KeyValueStore.h"
#include "core/values/JsonValueType.h"
#include "core/values/JsonWriter.h"

namespace lattiscope {

namespace {

// Keeps graph data apart from the application's own keys.
QString storedKey(const Value& key) {
    // A key "score" is stored as "value-score".
    return "value-" + key.toStringValue();
}

// The store as runs see it: during a rehearsal, writes go to the rehearsal's copy and reads
// see them there first, so nothing it does stays.
struct Storage {
    KeyValueStore* store;
    Rehearsal* rehearsing; // the program's rehearsal, whether on or off

    KeyValueStore& storeOrFail() const {
        // Checked before every read and write, even during a rehearsal, so without a store each
        // node fails although a rehearsal would not touch it.
        if (!store) throw Error("There is no local store here");
        return *store;
    }
    // Null both when there is no rehearsal and when it is off, so callers only need to test the
    // result.
    Rehearsal* rehearsal() const { return rehearsing && rehearsing->on() ? rehearsing : nullptr; }
    void write(const Value& key, std::optional<QString> text) const {
        KeyValueStore& kept = storeOrFail();
        // Outside a rehearsal, a present text sets the key and an absent one removes it; during a
        // rehearsal either is handed to the copy unchanged.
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
        // When the rehearsal has an entry for the key, that entry is used instead of the real
        // store's, so a rehearsal sees its own earlier writes.
        if (auto copied = rehearsal() ? rehearsal()->stored(storedKey(key)) : std::nullopt)
            text = *copied;
        else
            text = kept.get(storedKey(key));
        return text ? Option<Value>::some(*text) : Option<Value>(None);
    }
};

const PinSpec kKey{"key", stringType(), "Key", "The name the data is kept under"};

} // namespace

std::unique_ptr<Package> createLocalStoragePackage(const PackageEnvironment& environment) {
    const Storage storage{environment.store, environment.rehearsal};
    auto p = std::make_unique<Package>("Localstorage");
    p->createSchema(described(
        execNode("Set Data", {kKey, {"value", stringType(), "Value", "The text to keep"}}, {},
                 [storage](const Values& in) -> Values {
                     // The value pin is a string, so its text is kept as given.
                     storage.write(in[0], in[1].toStringValue());
                     return {};
                 }),
        "Keeps a text under a key on this computer, so it is still there after a restart; replaces "
        "what the key held."));
    p->createSchema(described(
        execNode("Set JSON Data",
                 {kKey, {"value", json::jsonType(), "Value", "The JSON value to keep"}}, {},
                 [storage](const Values& in) -> Values {
                     // The JSON value is stored as text, so Get Data on the same key gives that
                     // text.
                     std::string text = writeJson(json::jsonToJsonData(in[1]));
                     storage.write(in[0], QString::fromStdString(text));
                     return {};
                 }),
        "Keeps a JSON value under a key on this computer, so it is still there after a restart."));
    p->createSchema(described(
        pureNode("Get Data", {kKey},
                 {{"output", optionOf(stringType()), "Data", "The text kept, if any"}},
                 [storage](const Values& in) -> Values { return {Value(storage.read(in[0]))}; }),
        "Gives the text kept under a key, or nothing when the key holds none."));
    p->createSchema(
        described(pureNode("Get JSON Data", {kKey},
                           {{"output", json::jsonType(), "Data", "The JSON value kept"}},
                           [storage](const Values& in) -> Values {
                               // unwrap fails when the key holds nothing and parsing fails on text
                               // that is not JSON; either one ends the run.
                               QString text = storage.read(in[0]).unwrap().toStringValue();
                               return {json::jsonFromPlain(parseJson(text.toUtf8()))};
                           }),
                  "Gives the JSON value kept under a key. Fails the run when the key holds nothing "
                  "or what it holds is not JSON."));
    p->createSchema(described(execNode("Remove Data", {kKey}, {},
                                       [storage](const Values& in) -> Values {
                                           // An absent text removes the key, or is handed to the
                                           // rehearsal's copy while a rehearsal is on.
                                           storage.write(in[0], std::nullopt);
                                           return {};
                                       }),
                              "Forgets what is kept under a key."));
    return p;
}

} // namespace lattiscope

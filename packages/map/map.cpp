/*
 * Builds the "Map" package, whose nodes all share one pin struct, MapIO. Each schema's createIO
 * returns a MapIO filled by keyedPins, by entryPins or by hand, and addSchema wraps the run so
 * that it gets that MapIO back and uses only the fields its builder set. Get and Insert number
 * their keys by the Keys or Entries property, read or change the incoming map in place, and pass
 * it on through the map output. The two Create nodes build a new map from numbered key and value
 * pins, while Clear and Contains work on the map input alone.
 */
#include "packages/map/map.h"

#include "core/engine/ExecutionContext.h"
#include "core/graph/Node.h"
#include "core/values/JsonValueType.h"

namespace lattiscope {

namespace {

// Fields a builder leaves unset stay null or empty; keys, values and results line up by the index
// k.
struct MapIO {
    DataInput* map = nullptr;
    DataOutput* mapOut = nullptr;
    DataOutput* out = nullptr; // the created map, or "out"
    DataInput* key = nullptr;
    std::vector<DataInput*> keys;
    std::vector<DataInput*> values;
    std::vector<DataOutput*> results; // value-k or current-k
};

// Every numbered node reads this property by the id "number" and differs only in its label; the
// default of 1 gives one key or entry.
PropertyDecl countProperty(const char* name) {
    return PropertyDecl::value("number", name, intType(), Value(int64_t(1)));
}

QString indexed(const char* prefix, int64_t k) {
    return prefix + QString::number(k);
}

// A key the map lacks gives None; a found value is wrapped through fromNullable.
Value someOrNone(const Value* v) {
    return v ? Value(Option<Value>::fromNullable(*v)) : Value(Option<Value>(None));
}

template <typename Run> void addSchema(Package& p, NodeSchema s, Run run) {
    // nodeIO<MapIO> matches because every builder given to schema() returns a MapIO, which
    // schema() wraps in the std::any.
    s.runNow = [run](RunArgs& args) { run(args, nodeIO<MapIO>(args)); };
    p.createSchema(std::move(s));
}

// Keys and values numbered by the node's Keys or Entries property have no descriptions of
// their own.
NodeSchema schema(const char* name, const char* description, SchemaKind kind,
                  std::function<MapIO(IOContext&)> build,
                  std::vector<PropertyDecl> properties = {}) {
    NodeSchema s;
    s.name = name;
    s.kind = kind;
    s.description = description;
    // The "" entry describes the output of the two Create nodes, whose id is empty.
    s.pinDescriptions = {{"map", "The map; everything holding it sees changes"},
                         {"key", "The key to look for"},
                         {"out", "Whether the map has the key"},
                         {"", "The new map"}};
    s.properties = std::move(properties);
    s.createIO = [build](IOContext& ctx) { return std::any(build(ctx)); };
    return s;
}

// "map" in and out, then per key k: key-k, value-k when the node takes values, and the
// result output <resultPrefix>k holding an Option of W.
MapIO keyedPins(IOContext& ctx, bool withValues, const char* resultPrefix) {
    auto& io = ctx.io();
    // One wildcard serves map in, map out, the values and the results, so a map of ints makes each
    // value-k an int and each result an Option of int.
    TypePtr w = wildcardOf(io.wildcard(""));
    MapIO pins;
    pins.map = io.dataInput("map", mapOf(w));
    pins.mapOut = io.dataOutput("map", mapOf(w));
    // Entries = 2 gives key-0, value-0, current-0, key-1, value-1 and current-1.
    for (int64_t k = 0; k < ctx.getProperty("number").toInt(); ++k) {
        pins.keys.push_back(io.dataInput(indexed("key-", k), stringType()));
        if (withValues) pins.values.push_back(io.dataInput(indexed("value-", k), w));
        pins.results.push_back(io.dataOutput(indexed(resultPrefix, k), optionOf(w)));
    }
    return pins;
}

void declareGetAndInsert(Package& p) {
    addSchema(
        p,
        schema("Map Get",
               "Gives the value stored under each key, or nothing for a key the map does "
               "not have.",
               SchemaKind::Pure, [](IOContext& ctx) { return keyedPins(ctx, false, "value-"); },
               {countProperty("Keys")}),
        [](RunArgs& args, const MapIO& io) {
            // Every key is looked up in the one map read here, and the same map value is passed on
            // through the output.
            Value map = args.ctx.getInput(io.map);
            for (size_t k = 0; k < io.keys.size(); ++k)
                args.ctx.setOutput(
                    io.results[k],
                    someOrNone(map.toMap()->find(args.ctx.getInput(io.keys[k]).toStringValue())));
            args.ctx.setOutput(io.mapOut, map);
        });

    addSchema(p,
              schema("Map Insert",
                     "Stores each value under its key, replacing what was there, and gives "
                     "the values now stored.",
                     SchemaKind::Exec,
                     [](IOContext& ctx) { return keyedPins(ctx, true, "current-"); },
                     {countProperty("Entries")}),
              [](RunArgs& args, const MapIO& io) {
                  Value map = args.ctx.getInput(io.map);
                  // m refers to the map inside the input value, so set changes the map that every
                  // holder of it sees.
                  const MapRef& m = map.toMap();
                  for (size_t k = 0; k < io.keys.size(); ++k) {
                      QString key = args.ctx.getInput(io.keys[k]).toStringValue();
                      m->set(key, args.ctx.getInput(io.values[k]));
                      // Each result is read back right after its own set: with keys "a" and "a"
                      // and values 1 and 2, current-0 is Some 1, current-1 is Some 2, and the map
                      // ends up holding 2.
                      args.ctx.setOutput(io.results[k], someOrNone(m->find(key)));
                  }
                  args.ctx.setOutput(io.mapOut, map);
              });
}

// Map Create and JSON Map Create share pins: key-k and value-k per entry.
MapIO entryPins(IOContext& ctx, bool valueWildcardPerEntry, TypePtr outputType) {
    auto& io = ctx.io();
    // With a wildcard per entry there is no shared type, so shared stays null and each value pin
    // gets its own wildcard, named by its index.
    TypePtr shared = valueWildcardPerEntry ? nullptr : wildcardOf(io.wildcard(""));
    MapIO pins;
    for (int64_t k = 0; k < ctx.getProperty("number").toInt(); ++k) {
        pins.keys.push_back(io.dataInput(indexed("key-", k), stringType()));
        TypePtr valueType = shared ? shared : wildcardOf(io.wildcard(QString::number(k)));
        pins.values.push_back(io.dataInput(indexed("value-", k), valueType));
    }
    // Map Create passes no output type, so its output is a map of the shared wildcard; JSON Map
    // Create supplies its own type.
    pins.out = io.dataOutput("", outputType ? outputType : mapOf(shared));
    return pins;
}

void declareCreate(Package& p) {
    addSchema(p,
              schema("Map Create",
                     "Makes a new map of the keys and values given; a later key of the same "
                     "text replaces an earlier one.",
                     SchemaKind::Pure,
                     [](IOContext& ctx) { return entryPins(ctx, false, nullptr); },
                     {countProperty("Entries")}),
              [](RunArgs& args, const MapIO& io) {
                  // A new map is created on every run.
                  auto map = MapValue::create();
                  // Entries are set in index order: keys "x" and "x" with values 1 and 2 give
                  // {"x": 2}.
                  for (size_t k = 0; k < io.keys.size(); ++k)
                      map->set(args.ctx.getInput(io.keys[k]).toStringValue(),
                               args.ctx.getInput(io.values[k]));
                  args.ctx.setOutput(io.out, map);
              });

    addSchema(p,
              schema("JSON Map Create",
                     "Makes a new map of JSON values from keys and values of any type, ready "
                     "to become a JSON object.",
                     SchemaKind::Pure,
                     [](IOContext& ctx) { return entryPins(ctx, true, mapOf(json::jsonType())); },
                     {countProperty("Entries")}),
              [](RunArgs& args, const MapIO& io) {
                  auto map = MapValue::create();
                  for (size_t k = 0; k < io.keys.size(); ++k)
                      map->set(args.ctx.getInput(io.keys[k]).toStringValue(),
                               json::jsonFromValue(io.values[k]->type(),
                                                   args.ctx.getInput(io.values[k])));
                  args.ctx.setOutput(io.out, map);
              });
}

} // namespace

std::unique_ptr<Package> createMapPackage(const PackageEnvironment&) {
    auto p = std::make_unique<Package>("Map");
    declareGetAndInsert(*p);
    declareCreate(*p);
    addSchema(*p,
              schema("Map Clear", "Removes every key and value from a map.", SchemaKind::Exec,
                     [](IOContext& ctx) {
                         MapIO pins;
                         pins.map =
                             ctx.io().dataInput("map", mapOf(wildcardOf(ctx.io().wildcard(""))));
                         return pins;
                     }),
              [](RunArgs& args, const MapIO& io) { args.ctx.getInput(io.map).toMap()->clear(); });
    addSchema(
        *p,
        schema("Map Contains", "Tells whether a map has a value under a key.", SchemaKind::Pure,
               [](IOContext& ctx) {
                   MapIO pins;
                   pins.map = ctx.io().dataInput("map", mapOf(wildcardOf(ctx.io().wildcard(""))));
                   pins.key = ctx.io().dataInput("key", stringType());
                   pins.out = ctx.io().dataOutput("out", boolType());
                   return pins;
               }),
        [](RunArgs& args, const MapIO& io) {
            // True exactly when find returns a value for the key.
            args.ctx.setOutput(io.out, args.ctx.getInput(io.map).toMap()->find(
                                           args.ctx.getInput(io.key).toStringValue()) != nullptr);
        });
    return p;
}

} // namespace lattiscope

/*
 * Declares VTube Studio's node schemas: three struct types (Model, Expression, Hotkey) and six
 * exec nodes, each choosing an instance through the package's instance property. On every run a
 * node resolves a connected VtsClient, which throws when there is none, and sends one request.
 * List nodes turn an array in the answer into Records and then a list value; command nodes drop
 * the answer, and a refusal surfaces as a thrown Error. Some string inputs offer suggestions
 * fetched live from the chosen instance, which come back empty when it is not connected or the
 * request fails.
 */
#include "core/engine/ExecutionContext.h"
#include "core/graph/Node.h"
#include "core/schemas/SchemaHelpers.h"
#include "core/values/JsonFields.h"
#include "core/values/JsonText.h"
#include "packages/vtubeStudio/vtubeStudio.h"

#include <boost/json/array.hpp>

namespace lattiscope {

namespace json = boost::json;

namespace {

// The records of a list in an answer, each made into a struct value; items of another shape
// are left out.
std::vector<Record> recordsOf(const json::object& answer, const char* list,
                              const std::function<Record(const json::object&)>& make) {
    // A missing list key, or one whose value is not an array, yields an empty vector rather than
    // an error.
    std::vector<Record> records;
    const json::value* items = answer.if_contains(list);
    if (items && items->is_array())
        for (const auto& item : items->get_array())
            if (const json::object* record = item.if_object()) records.push_back(make(*record));
    return records;
}

Value listOfRecords(const std::vector<Record>& records) {
    // Each Record is converted into a Value element so the whole list fits one list-typed output.
    std::vector<Value> items(records.begin(), records.end());
    return ListValue::create(std::move(items));
}

// The keys here must match the Model struct fields declared in declareVtsNodes, or the list output
// would not fill that struct.
Record model(const json::object& m) {
    return Record{{"modelLoaded", flagIn(m, "modelLoaded")},
                  {"modelName", textIn(m, "modelName")},
                  {"modelID", textIn(m, "modelID")},
                  {"vtsModelName", textIn(m, "vtsModelName")},
                  {"vtsModelIconName", textIn(m, "vtsModelIconName")}};
}

Record expression(const json::object& e) {
    return Record{
        {"name", textIn(e, "name")}, {"file", textIn(e, "file")}, {"active", flagIn(e, "active")}};
}

// VTube Studio's "hotkeyID" is stored under "id" to match the Hotkey struct's field name.
Record hotkey(const json::object& h) {
    return Record{{"name", textIn(h, "name")},
                  {"id", textIn(h, "hotkeyID")},
                  {"type", textIn(h, "type")},
                  {"description", textIn(h, "description")},
                  {"file", textIn(h, "file")}};
}

// The records of the list an answer holds; the request is sent from a named local, as GCC 12
// mishandles temporaries inside co_await.
Task<std::vector<Record>> listFrom(VtsClient& client, QString request, json::object data,
                                   const char* list, Record (*make)(const json::object&)) {
    // A refusal, time-out or missing connection thrown by request propagates out of this task to
    // the node's run or to the suggestion fetch.
    json::object answer = co_await client.request(std::move(request), std::move(data));
    co_return recordsOf(answer, list, make);
}

Task<std::vector<Record>> availableModels(VtsClient& client) {
    return listFrom(client, "AvailableModelsRequest", {}, "availableModels", model);
}

Task<std::vector<Record>> expressions(VtsClient& client) {
    // details false asks only for the basic expression fields, which is all expression() reads.
    return listFrom(client, "ExpressionStateRequest", {{"details", false}}, "expressions",
                    expression);
}

Task<std::vector<Record>> hotkeys(VtsClient& client) {
    // The answer's list key, "availableHotkeys", differs from the request's name.
    return listFrom(client, "HotkeysInCurrentModelRequest", {}, "availableHotkeys", hotkey);
}

// A request whose answer gives nothing back to the node.
Task<Values> command(VtsClient& client, QString request, json::object data) {
    // The answer's data is awaited only so that a refusal throws. Its content is discarded.
    co_await client.request(std::move(request), std::move(data));
    co_return Values{};
}

Task<Values> listOutput(Task<std::vector<Record>> records) {
    // Any Error from fetching the records passes through unchanged.
    std::vector<Record> got = co_await std::move(records);
    co_return Values{listOfRecords(got)};
}

// What an input suggests: one member of each record of a list the instance gives.
struct Suggest {
    // One of the list fetchers above, for example availableModels, which also feeds the output
    // nodes.
    Task<std::vector<Record>> (*list)(VtsClient&);
    const char* member;
};

struct VtsPin {
    QString id;
    TypePtr type;
    QString name;
    QString description;
    std::optional<Suggest> suggest = {};
};

using VtsRun = std::function<Task<Values>(VtsClient& client, Values inputs)>;

SuggestionsFn suggestionsFor(VtubeStudioPackage& vts, Node& node, Suggest suggest) {
    // The returned function captures vts and node by reference and is called with a callback that
    // receives the names.
    return [&vts, &node, suggest](std::function<void(QStringList)> deliver) {
        VtsClient* client = vts.clientIfConnected(node.getProperty(vts.instanceProperty()));
        // An instance that is not connected, or not authenticated yet, gets an empty list at once,
        // without any request.
        if (!client) return deliver({});
        // Client, suggestion and callback are passed as coroutine parameters rather than captured.
        // The lambda is a temporary, so only parameters are kept in the coroutine frame across the
        // await.
        spawnDetached([](VtsClient& c, Suggest s,
                         std::function<void(QStringList)> d) -> Task<void> {
            QStringList names;
            try {
                std::vector<Record> records = co_await s.list(c);
                // Empty values are skipped. For Suggest{hotkeys, "name"} the result is each
                // hotkey's non-empty name, in the order VTube Studio listed them.
                for (const Record& record : records)
                    if (const Value* v = record.find(s.member); v && !v->toStringValue().isEmpty())
                        names << v->toStringValue();
            } catch (const Error&) {
                // No suggestions while the instance cannot answer.
            }
            // The callback runs once in either case: with the names on success, or empty after an
            // Error.
            d(names);
        }(*client, suggest, std::move(deliver)));
    };
}

// An exec node that asks the instance its property chooses.
NodeSchema vtsNode(VtubeStudioPackage& vts, QString name, const QString& description,
                   std::vector<VtsPin> inputs, std::vector<PinSpec> outputs, VtsRun run) {
    std::vector<PinSpec> pins;
    for (const VtsPin& in : inputs) {
        // The first four VtsPin fields map straight onto PinSpec; only the optional suggestion
        // needs extra work.
        PinSpec pin{in.id, in.type, in.name, in.description};
        if (in.suggest)
            pin.suggestions = [&vts, suggest = *in.suggest](Node& node) {
                return suggestionsFor(vts, node, suggest);
            };
        pins.push_back(std::move(pin));
    }
    // The choice callback calls connectedClient only for its check: it throws when the chosen
    // instance is unlisted or not connected.
    NodeChoice instance{vts.instanceProperty(),
                        [&vts](const Value& chosen) { vts.connectedClient(chosen); }};
    return described(
        asyncExecNode(std::move(name), std::move(instance), std::move(pins), std::move(outputs),
                      [&vts, run = std::move(run)](const Value& chosen, Values in) {
                          // The client is resolved anew at each run, so a reconnect between runs
                          // is picked up. Its thrown Error is what fails the run.
                          return run(vts.connectedClient(chosen), std::move(in));
                      }),
        description + " Fails the run when the chosen VTube Studio is not connected or refuses.");
}

} // namespace

void declareVtsNodes(VtubeStudioPackage& vts) {
    // Field ids must equal the keys model() writes, and the same holds for the Expression and
    // Hotkey structs below.
    auto modelType = structOf(vts.createStruct("Model", [](StructBuilder& s) {
        s.field("modelLoaded", "Loaded", boolType())
            .field("modelName", "Name", stringType())
            .field("modelID", "ID", stringType())
            .field("vtsModelName", "VTS Name", stringType())
            .field("vtsModelIconName", "VTS Icon Name", stringType());
    }));
    auto expressionType = structOf(vts.createStruct("Expression", [](StructBuilder& s) {
        s.field("name", "Name", stringType())
            .field("file", "File", stringType())
            .field("active", "Active", boolType());
    }));
    auto hotkeyType = structOf(vts.createStruct("Hotkey", [](StructBuilder& s) {
        // All five hotkey fields are strings, in the order hotkey() fills them.
        for (auto [id, name] : {std::pair{"name", "Name"},
                                {"id", "ID"},
                                {"type", "Type"},
                                {"description", "Description"},
                                {"file", "File"}})
            s.field(id, name, stringType());
    }));

    vts.createSchema(vtsNode(vts, "Available Models", "Lists the models VTube Studio can load.", {},
                             {{"models", listOf(modelType), "", "The models"}},
                             [](VtsClient& c, Values) { return listOutput(availableModels(c)); }));
    vts.createSchema(vtsNode(
        vts, "Load Model", "Switches VTube Studio to another model.",
        {{"model", stringType(), "", "The model's ID", Suggest{availableModels, "modelID"}}}, {},
        [](VtsClient& c, Values in) {
            // in[0] is the single "model" input. Its text is sent as VTube Studio's modelID.
            return command(c, "ModelLoadRequest", {{"modelID", toJsonText(in[0].toStringValue())}});
        }));
    vts.createSchema(
        vtsNode(vts, "Expression State", "Lists the current model's expressions and which are on.",
                {}, {{"expressions", listOf(expressionType), "Expressions", "The expressions"}},
                [](VtsClient& c, Values) { return listOutput(expressions(c)); }));
    vts.createSchema(
        vtsNode(vts, "Toggle Expression", "Turns an expression of the current model on or off.",
                {{"file", stringType(), "File URL", "The expression's file name",
                  Suggest{expressions, "file"}},
                 {"active", boolType(), "Active", "True: on; false: off"}},
                {}, [](VtsClient& c, Values in) {
                    // Inputs arrive in declared order: in[0] is the file and in[1] is the active
                    // flag.
                    return command(c, "ExpressionActivationRequest",
                                   {{"expressionFile", toJsonText(in[0].toStringValue())},
                                    {"active", in[1].toBool()}});
                }));
    vts.createSchema(vtsNode(vts, "Get Hotkey List", "Lists the current model's hotkeys.", {},
                             {{"", listOf(hotkeyType), "", "The hotkeys"}},
                             [](VtsClient& c, Values) { return listOutput(hotkeys(c)); }));
    vts.createSchema(vtsNode(
        vts, "Execute Hotkey", "Sets off one of the current model's hotkeys, as if pressed.",
        {{"id", stringType(), "Hotkey ID", "The hotkey's name or ID", Suggest{hotkeys, "name"}}},
        {}, [](VtsClient& c, Values in) {
            // The user's text goes into hotkeyID unchanged, whether it is a name or an ID.
            return command(c, "HotkeyTriggerRequest",
                           {{"hotkeyID", toJsonText(in[0].toStringValue())}});
        }));
}

} // namespace lattiscope

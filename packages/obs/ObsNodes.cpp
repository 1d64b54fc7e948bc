/*
 * Builds one node schema per request row and per event row, plus a "Connection Opened" node. A
 * request node turns its input values into request fields, sends them over the chosen instance's
 * client, and maps the answer to its outputs, failing on refusal only for rows marked to. An event
 * node subscribes to its event type on the chosen instance's client while that instance is
 * connected, and emits one record per event, read field by field.
 */
#include "core/engine/ExecutionContext.h"
#include "core/graph/Node.h"
#include "core/schemas/SchemaHelpers.h"
#include "core/values/JsonText.h"
#include "packages/obs/ObsRefusal.h"
#include "packages/obs/ObsSuggestions.h"
#include "packages/obs/obs.h"

#include <boost/json/object.hpp>

namespace lattiscope {

namespace bj = boost::json;

namespace {

// "sceneItemId" → "Scene Item Id".
QString labelFromId(const QString& id) {
    // A capital that follows another capital joins it: "inputUUID" gives "Input UUID".
    QString label;
    for (qsizetype i = 0; i < id.size(); ++i) {
        QChar c = id[i];
        if (i == 0)
            label += c.toUpper();
        else if (c.isUpper() && !id[i - 1].isUpper())
            label += QString(' ') + c;
        else
            label += c;
    }
    return label;
}

std::vector<PinSpec> pinSpecs(const ObsPackage& obs, const std::vector<ObsPin>& pins) {
    std::vector<PinSpec> specs;
    for (const ObsPin& pin : pins)
        specs.push_back({pin.id, obs.typeOf(pin.type),
                         pin.label ? QString(pin.label) : labelFromId(pin.id), obsPinText(pin.id)});
    return specs;
}

std::string fieldOf(const ObsPin& pin) {
    // Answer and event outputs read the field when one is set and the pin id otherwise; request
    // fields are always keyed by the pin id.
    return pin.field ? pin.field : pin.id;
}

// Only an empty string or a zero int counts as empty, so false or an empty list is still sent.
bool isEmpty(const Value& value) {
    switch (value.kind()) {
    case ValueKind::String:
        return value.toStringValue().isEmpty();
    case ValueKind::Int:
        return value.toInt() == 0;
    default:
        return false;
    }
}

// The request's fields from the inputs' values, without those the inputs leave out.
bj::object requestData(const ObsPackage& obs, const std::vector<ObsPin>& pins,
                       const std::vector<PinSpec>& specs, const std::vector<Value>& values) {
    // This stays true only when every NullWhenAllEmpty input is empty.
    bool allClearing = true;
    for (size_t i = 0; i < pins.size(); ++i)
        if (pins[i].send == ObsSend::NullWhenAllEmpty && !isEmpty(values[i])) allClearing = false;
    bj::object data;
    for (size_t i = 0; i < pins.size(); ++i) {
        const Value& value = values[i];
        // A None option is always left out, even for an Always pin.
        if (value.kind() == ValueKind::Option && value.toOption().isNone()) continue;
        // Example with two NullWhenAllEmpty inputs: if both are "", both are sent as null; if the
        // second is "x", the first is left out and the second is sent as "x".
        if (pins[i].send == ObsSend::Always || !isEmpty(value))
            data[pins[i].id] = obs.values().toObs(value, specs[i].type);
        else if (pins[i].send == ObsSend::NullWhenAllEmpty && allClearing)
            data[pins[i].id] = nullptr;
    }
    return data;
}

// The answer's outputs, in pin order: each from its field, or from the request and the
// answer together; every output reads as empty (none) when OBS refused and that is not a
// failure.
Values outputsOf(const ObsPackage& obs, const ObsRequestRow& row,
                 const std::vector<PinSpec>& outputs, const bj::object& request,
                 ObsResponse response) {
    // Clearing the data makes every field read as missing after a refusal.
    if (!response.ok) response.data.clear();
    Values values;
    for (size_t i = 0; i < outputs.size(); ++i) {
        std::string field = fieldOf(row.outputs[i]);
        if (field != kWholeAnswer) {
            values.push_back(
                obs.values().fromObs(response.data.if_contains(field), outputs[i].type));
            continue;
        }
        // For the whole answer, the request's fields are overlaid by the answer's, and the
        // answer's value wins on a shared key; after a refusal the output reads as missing.
        bj::value whole = request;
        for (const auto& [key, v] : response.data)
            whole.as_object()[key] = v;
        values.push_back(obs.values().fromObs(response.ok ? &whole : nullptr, outputs[i].type));
    }
    return values;
}

NodeSchema requestSchema(ObsPackage& obs, const ObsRequestRow& row) {
    auto inputs = pinSpecs(obs, row.inputs);
    for (size_t i = 0; i < inputs.size(); ++i) {
        // Each input's suggestions are looked up by node name and pin id when asked for.
        inputs[i].suggestions = [&obs, &row, id = inputs[i].id](Node& node) {
            return obsSuggestions(obs, node, QString(row.node), id);
        };
        if (row.inputs[i].startsTrue) inputs[i].initial = Value(true);
    }
    auto outputs = pinSpecs(obs, row.outputs);
    QString requestType =
        row.requestType ? QString(row.requestType) : QString(row.node).remove(' ');
    NodeChoice instance{obs.instanceProperty(),
                        [&obs](const Value& chosen) { obs.connectedInstance(chosen); }};
    const QString fails = row.refusal == ObsRefusal::Fails
                              ? " Fails the run when the chosen OBS is not connected or refuses."
                              : " Fails the run when the chosen OBS is not connected.";
    return described(
        asyncExecNode(row.node, std::move(instance), inputs, outputs,
                      [&obs, &row, inputs, outputs, requestType](const Value& chosen,
                                                                 Values values) -> Task<Values> {
                          auto client = obs.connectedInstance(chosen).client;
                          bj::object data = requestData(obs, row.inputs, inputs, values);
                          ObsResponse response = co_await client->request(requestType, data);
                          // Rows not marked Fails go on with every output empty.
                          if (!response.ok && row.refusal == ObsRefusal::Fails)
                              throw Error(obsRefusalText(response, data));
                          co_return outputsOf(obs, row, outputs, data, std::move(response));
                      }),
        row.description + fails);
}

// An event node: its listener hears the OBS event on the chosen instance's session and hands
// the outputs' values to the run as one record.
NodeSchema eventSchema(ObsPackage& obs, QString name, const QString& description,
                       std::function<Subscription(const ObsInstance&, EmitFn)> listen,
                       std::vector<PinSpec> outputs) {
    return described(
        chosenEventNode(std::move(name), obs.instanceProperty(), std::move(outputs),
                        [&obs, listen = std::move(listen)](const Value& chosen, EmitFn emit) {
                            // Until its instance connects the node waits without a word:
                            // the instance list logs each state change once for all its
                            // nodes, and connecting binds the node again.
                            const ObsInstance* instance = obs.chosenInstance(chosen);
                            // An empty Subscription means the node hears nothing until it is bound
                            // again.
                            return instance && instance->connected()
                                       ? listen(*instance, std::move(emit))
                                       : Subscription();
                        }),
        description + " Nothing runs while the chosen OBS is not connected.");
}

} // namespace

void declareObsRequestNodes(ObsPackage& obs) {
    // Each request row becomes exactly one schema.
    for (const ObsRequestRow& row : obsRequestRows())
        obs.createSchema(requestSchema(obs, row));
}

void declareObsEventNodes(ObsPackage& obs) {
    for (const ObsEventRow& row : obsEventRows()) {
        auto outputs = pinSpecs(obs, row.outputs);
        // Each event yields a record with one entry per output, read from the event data by field;
        // a missing field reads through `fromObs` given null.
        auto listen = [&obs, &row, outputs](const ObsInstance& instance, EmitFn emit) {
            return instance.client->onEvent(
                row.event, [&obs, &row, outputs, emit = std::move(emit)](const bj::object& data) {
                    Record record;
                    for (size_t i = 0; i < outputs.size(); ++i)
                        record.set(outputs[i].id,
                                   obs.values().fromObs(data.if_contains(fieldOf(row.outputs[i])),
                                                        outputs[i].type));
                    emit(std::move(record));
                });
        };
        obs.createSchema(eventSchema(obs, row.node, row.description, listen, outputs));
    }
    // Each new session of the instance, once it is identified.
    obs.createSchema(eventSchema(obs, "Connection Opened",
                                 "Runs each time the chosen OBS connects, and again after each "
                                 "reconnection.",
                                 [&obs](const ObsInstance& instance, EmitFn emit) {
                                     // The node hears the instances' `opened`, which fires for
                                     // every address, and emits an empty record only for its own.
                                     return obs.instances().opened().connect(
                                         [address = instance.address,
                                          emit = std::move(emit)](const QString& opened) {
                                             if (opened == address) emit(Record());
                                         });
                                 },
                                 {}));
}

} // namespace lattiscope

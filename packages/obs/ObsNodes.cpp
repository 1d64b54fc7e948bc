#include "core/ExecutionContext.h"
#include "core/JsonText.h"
#include "core/Node.h"
#include "core/SchemaHelpers.h"
#include "packages/obs/ObsSuggestions.h"
#include "packages/obs/obs.h"

#include <boost/json/object.hpp>

namespace lattiscope {

namespace bj = boost::json;

namespace {

// "sceneItemId" → "Scene Item Id".
QString labelFromId(const QString& id) {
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
        specs.push_back(
            {pin.id, obs.typeOf(pin.type), pin.label ? QString(pin.label) : labelFromId(pin.id)});
    return specs;
}

std::string fieldOf(const ObsPin& pin) {
    return pin.field ? pin.field : pin.id;
}

struct RequestPins {
    std::vector<DataInput*> inputs;
    std::vector<DataOutput*> outputs;
};

bool leftOut(const ObsPin& pin, const Value& value) {
    if (value.kind() == ValueKind::Option) return value.toOption().isNone();
    return pin.send == ObsSend::WhenNotEmpty && value.toStringValue().isEmpty();
}

// "OBS refused SetCurrentProgramScene (600 ResourceNotFound): No source was found …"
QString refusal(const ObsResponse& response) {
    QString status = QString::number(response.code);
    if (QString name = obsStatusName(response.code); !name.isEmpty()) status += ' ' + name;
    QString message = QString("OBS refused %1 (%2)").arg(response.requestType, status);
    if (!response.comment.isEmpty()) message += ": " + response.comment;
    return message;
}

NodeSchema requestSchema(ObsPackage& obs, const ObsRequestRow& row) {
    NodeSchema s;
    s.name = row.node;
    s.kind = SchemaKind::Exec;
    s.properties = {obs.instanceProperty()};
    auto inputs = pinSpecs(obs, row.inputs);
    auto outputs = pinSpecs(obs, row.outputs);
    s.createIO = [&obs, node = QString(row.node), inputs, outputs](IOContext& ctx) {
        RequestPins pins;
        for (const auto& in : inputs)
            pins.inputs.push_back(ctx.io().dataInput(in.id, in.type, in.name,
                                                     obsSuggestions(obs, ctx.node(), node, in.id)));
        for (const auto& out : outputs)
            pins.outputs.push_back(ctx.io().dataOutput(out.id, out.type, out.name));
        return std::any(std::move(pins));
    };
    QString requestType =
        row.requestType ? QString(row.requestType) : QString(row.node).remove(' ');
    s.run = [&obs, &row, inputs, outputs, requestType](RunArgs& args) -> Task<void> {
        // The pins are held by the run, so a rebuild while waiting cannot pull them away.
        const auto pins = nodeIO<RequestPins>(args);
        auto client = obs.connectedInstance(args.ctx.getProperty(args.properties.front())).client;
        bj::object data;
        for (size_t i = 0; i < pins.inputs.size(); ++i) {
            Value value = args.ctx.getInput(pins.inputs[i]);
            if (leftOut(row.inputs[i], value)) continue;
            data[row.inputs[i].id] = obs.values().toObs(value, inputs[i].type);
        }
        ObsResponse response = co_await client->request(requestType, data);
        if (!response.ok && row.refusal == ObsRefusal::Fails) throw Error(refusal(response));
        if (!response.ok) response.data.clear(); // every output reads as empty (none)
        for (size_t i = 0; i < pins.outputs.size(); ++i) {
            std::string field = fieldOf(row.outputs[i]);
            if (field != kWholeAnswer) {
                args.ctx.setOutput(
                    pins.outputs[i],
                    obs.values().fromObs(response.data.if_contains(field), outputs[i].type));
                continue;
            }
            bj::value whole = data;
            for (const auto& [key, v] : response.data)
                whole.as_object()[key] = v;
            args.ctx.setOutput(pins.outputs[i], obs.values().fromObs(response.ok ? &whole : nullptr,
                                                                     outputs[i].type));
        }
    };
    return s;
}

using EventPins = std::vector<DataOutput*>;

// An event node: its listener hears the OBS event on the chosen instance's session and hands
// the outputs' values to the run as one record.
NodeSchema eventSchema(ObsPackage& obs, QString name,
                       std::function<Subscription(const ObsInstance&, EmitFn)> listen,
                       std::vector<PinSpec> outputs) {
    NodeSchema s;
    s.name = std::move(name);
    s.kind = SchemaKind::Event;
    s.properties = {obs.instanceProperty()};
    s.createIO = [outputs](IOContext& ctx) {
        ctx.io().execOutput("exec", "");
        EventPins pins;
        for (const auto& out : outputs)
            pins.push_back(ctx.io().dataOutput(out.id, out.type, out.name));
        return std::any(std::move(pins));
    };
    s.createListener = [&obs, listen = std::move(listen)](Node& node, EmitFn emit) {
        return listen(obs.connectedInstance(node.getProperty(obs.instanceProperty())),
                      std::move(emit));
    };
    s.run = [](RunArgs& args) -> Task<void> {
        const Record* record = args.data.ifRecord();
        for (DataOutput* pin : nodeIO<EventPins>(args))
            if (const Value* value = record ? record->find(pin->id()) : nullptr)
                args.ctx.setOutput(pin, *value);
        co_await args.ctx.exec("exec");
    };
    return s;
}

} // namespace

void declareObsRequestNodes(ObsPackage& obs) {
    for (const ObsRequestRow& row : obsRequestRows())
        obs.createSchema(requestSchema(obs, row));
}

void declareObsEventNodes(ObsPackage& obs) {
    for (const ObsEventRow& row : obsEventRows()) {
        auto outputs = pinSpecs(obs, row.outputs);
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
        obs.createSchema(eventSchema(obs, row.node, listen, outputs));
    }
    // Each new session of the instance, once it is identified.
    obs.createSchema(eventSchema(obs, "Connection Opened",
                                 [&obs](const ObsInstance& instance, EmitFn emit) {
                                     return obs.instances().opened().connect(
                                         [address = instance.address,
                                          emit = std::move(emit)](const QString& opened) {
                                             if (opened == address) emit(Record());
                                         });
                                 },
                                 {}));
}

} // namespace lattiscope

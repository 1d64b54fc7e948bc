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
    bool allClearing = true;
    for (size_t i = 0; i < pins.size(); ++i)
        if (pins[i].send == ObsSend::NullWhenAllEmpty && !isEmpty(values[i])) allClearing = false;
    bj::object data;
    for (size_t i = 0; i < pins.size(); ++i) {
        const Value& value = values[i];
        if (value.kind() == ValueKind::Option && value.toOption().isNone()) continue;
        if (pins[i].send == ObsSend::Always || !isEmpty(value))
            data[pins[i].id] = obs.values().toObs(value, specs[i].type);
        else if (pins[i].send == ObsSend::NullWhenAllEmpty && allClearing)
            data[pins[i].id] = nullptr;
    }
    return data;
}

// "OBS refused SetCurrentProgramScene (600 ResourceNotFound): No source was found …"
QString refusal(const ObsResponse& response) {
    QString status = QString::number(response.code);
    if (QString name = obsStatusName(response.code); !name.isEmpty()) status += ' ' + name;
    QString message = QString("OBS refused %1 (%2)").arg(response.requestType, status);
    if (!response.comment.isEmpty()) message += ": " + response.comment;
    return message;
}

// Whether this build makes the input anew (a rebuild keeps the old pin and its value).
bool isNew(const IOBuilder& io, const QString& id) {
    if (!io.previous()) return true;
    const auto& before = io.previous()->inputs();
    return std::none_of(before.begin(), before.end(),
                        [&](const PinPtr& p) { return p->id() == id; });
}

NodeSchema requestSchema(ObsPackage& obs, const ObsRequestRow& row) {
    NodeSchema s;
    s.name = row.node;
    s.kind = SchemaKind::Exec;
    s.properties = {obs.instanceProperty()};
    auto inputs = pinSpecs(obs, row.inputs);
    auto outputs = pinSpecs(obs, row.outputs);
    s.createIO = [&obs, &row, inputs, outputs](IOContext& ctx) {
        RequestPins pins;
        for (size_t i = 0; i < inputs.size(); ++i) {
            const PinSpec& in = inputs[i];
            bool made = isNew(ctx.io(), in.id);
            DataInput* pin = ctx.io().dataInput(
                in.id, in.type, in.name, obsSuggestions(obs, ctx.node(), QString(row.node), in.id));
            if (made && row.inputs[i].startsTrue) pin->setDefaultValue(true);
            pins.inputs.push_back(pin);
        }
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
        std::vector<Value> values;
        for (DataInput* input : pins.inputs)
            values.push_back(args.ctx.getInput(input));
        bj::object data = requestData(obs, row.inputs, inputs, values);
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
        // Until its instance connects the node waits without a word: the instance list logs
        // each state change once for all its nodes, and connecting binds the node again.
        const ObsInstance* instance = obs.chosenInstance(node.getProperty(obs.instanceProperty()));
        return instance && instance->connected() ? listen(*instance, std::move(emit))
                                                 : Subscription();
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

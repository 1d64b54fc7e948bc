#include "packages/obs/ObsSuggestions.h"

#include "core/engine/ExecutionContext.h"
#include "core/graph/Node.h"
#include "core/values/JsonText.h"
#include "packages/obs/obs.h"

#include <QSet>
#include <boost/json/array.hpp>

namespace lattiscope {

namespace bj = boost::json;

namespace {

enum class Source {
    None,
    SceneNames,
    SceneCollectionNames,
    InputNames,
    InputKinds,
    SourceNames,    // scenes, then inputs
    FilterNames,    // of the source the node's source input names
    SceneItemNames, // of the scene the node's scene input names
};

// The nodes that work on one input by its name.
const QSet<QString> kOneInputNodes{
    "Remove Input",
    "Set Input Name",
    "Get Input Settings",
    "Set Input Settings",
    "Get Input Mute",
    "Set Input Mute",
    "Toggle Input Mute",
    "Get Input Volume",
    "Set Input Volume (dB)",
    "Set Input Volume (mul)",
    "Get Media Input Status",
    "Set Media Input Cursor",
    "Offset Media Input Cursor",
    "Trigger Media Input Action",
    "Open Input Properties Dialogue",
    "Open Input Filters Dialogue",
    "Open Input Interact Dialogue",
};

const QSet<QString> kOneFilterNodes{"Remove Source Filter", "Get Source Filter",
                                    "Set Source Filter Name", "Set Source Filter Settings",
                                    "Set Source Filter Enabled"};

Source sourceFor(const QString& node, const QString& input) {
    if ((input == "sceneName" && node != "Create Scene" &&
         node != "Get Scene Transition Override") ||
        input == "destinationSceneName")
        return Source::SceneNames;
    if (input == "sceneCollectionName" && node == "Set Current Scene Collection")
        return Source::SceneCollectionNames;
    if (input == "inputName" && kOneInputNodes.contains(node)) return Source::InputNames;
    if (input == "inputKind" && node == "Create Input") return Source::InputKinds;
    if (input == "sourceName" && node == "Get Scene Item Id") return Source::SceneItemNames;
    if (input == "sourceName" &&
        ((node.contains("Source Filter") && node != "Get Source Filter List") ||
         node == "Create Scene Item"))
        return Source::SourceNames;
    if (input == "filterName" && kOneFilterNodes.contains(node)) return Source::FilterNames;
    return Source::None;
}

// The texts of a list in the data: its items themselves, or one field of each.
QStringList namesIn(const bj::object& data, const char* list, const char* field = nullptr) {
    QStringList names;
    const bj::value* items = data.if_contains(list);
    if (!items || !items->is_array()) return names;
    for (const bj::value& item : items->get_array()) {
        const bj::value* name =
            item.is_object() && field ? item.get_object().if_contains(field) : &item;
        if (name && name->is_string()) names << fromJsonText(name->get_string());
    }
    return names;
}

Task<QStringList> fetch(std::shared_ptr<ObsClient> client, Source source, QString neighbour) {
    switch (source) {
    case Source::SceneNames:
        co_return namesIn((co_await client->request("GetSceneList")).data, "scenes", "sceneName");
    case Source::SceneCollectionNames:
        co_return namesIn((co_await client->request("GetSceneCollectionList")).data,
                          "sceneCollections");
    case Source::InputNames:
        co_return namesIn((co_await client->request("GetInputList")).data, "inputs", "inputName");
    case Source::InputKinds:
        co_return namesIn((co_await client->request("GetInputKindList")).data, "inputKinds");
    case Source::SourceNames: {
        std::vector<ObsRequest> both(2);
        both[0].requestType = "GetSceneList";
        both[1].requestType = "GetInputList";
        auto answers = co_await client->batch(std::move(both), HaltOnFailure::No);
        QStringList names;
        if (answers.size() == 2)
            names = namesIn(answers[0].data, "scenes", "sceneName") +
                    namesIn(answers[1].data, "inputs", "inputName");
        co_return names;
    }
    case Source::FilterNames: {
        bj::object data;
        data["sourceName"] = toJsonText(neighbour);
        co_return namesIn((co_await client->request("GetSourceFilterList", data)).data, "filters",
                          "filterName");
    }
    case Source::SceneItemNames: {
        bj::object data;
        data["sceneName"] = toJsonText(neighbour);
        co_return namesIn((co_await client->request("GetSceneItemList", data)).data, "sceneItems",
                          "sourceName");
    }
    case Source::None:
        break;
    }
    co_return QStringList();
}

Task<void> answerWith(std::shared_ptr<ObsClient> client, Source source, QString neighbour,
                      std::function<void(QStringList)> answer) {
    QStringList names;
    try {
        names = co_await fetch(std::move(client), source, std::move(neighbour));
    } catch (const std::exception&) {
        // The session ended while asking: nothing to suggest.
    }
    answer(names);
}

} // namespace

SuggestionsFn obsSuggestions(ObsPackage& obs, Node& node, const QString& nodeName,
                             const QString& input) {
    Source source = sourceFor(nodeName, input);
    if (source == Source::None) return {};
    return [&obs, &node, source](std::function<void(QStringList)> answer) {
        std::shared_ptr<ObsClient> client;
        try {
            client = obs.connectedInstance(node.getProperty(obs.instanceProperty())).client;
        } catch (const std::exception&) {
            answer({});
            return;
        }
        // The typed value of the neighbouring input, not a connected one.
        QString neighbour;
        const char* neighbourId = source == Source::FilterNames      ? "sourceName"
                                  : source == Source::SceneItemNames ? "sceneName"
                                                                     : nullptr;
        if (auto* pin = neighbourId ? pinAs<DataInput>(node.input(neighbourId)) : nullptr;
            pin && pin->defaultValue().kind() == ValueKind::String)
            neighbour = pin->defaultValue().toStringValue();
        spawnDetached(answerWith(std::move(client), source, neighbour, std::move(answer)));
    };
}

} // namespace lattiscope

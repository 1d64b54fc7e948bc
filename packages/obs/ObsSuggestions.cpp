/*
 * Builds the suggestion callback for a request node's String input. `nameInputOf` decides from the
 * node and input ids which list of OBS names the input takes. `obsSuggestions` wraps that choice
 * in a function that, on each call, finds the node's connected instance and asks its choices for
 * the names. Inputs of the nodes that create a thing get no list, since they take a new name.
 * Filter and scene item lists depend on a neighbouring input's typed value.
 */
#include "packages/obs/ObsSuggestions.h"

#include "core/graph/Node.h"
#include "packages/obs/obs.h"

#include <QPair>
#include <QSet>
#include <optional>

namespace lattiscope {

namespace {

// Which list of names an input suggests, and, when `of` is set, the input whose typed value
// narrows that list.
struct NameInput {
    ObsChoice choice;
    const char* of = nullptr; // the neighbouring input whose typed value the list belongs to
};

// The inputs of the nodes that make the thing they name: these take a new name.
const QSet<QPair<QString, QString>> kNewNames{
    {"Create Scene", "sceneName"},          {"Create Input", "inputName"},
    {"Create Source Filter", "filterName"}, {"Create Scene Collection", "sceneCollectionName"},
    {"Create Profile", "profileName"},
};

// What an input names, by its id.
std::optional<NameInput> nameInputOf(const QString& node, const QString& input) {
    // Checked first: without it "Create Scene"'s sceneName would match the scene test below and
    // suggest scenes that already exist.
    if (kNewNames.contains({node, input})) return std::nullopt;
    if (input == "sceneName" || input == "destinationSceneName")
        return NameInput{ObsChoice::Scenes};
    if (input == "sceneCollectionName") return NameInput{ObsChoice::SceneCollections};
    if (input == "profileName") return NameInput{ObsChoice::Profiles};
    if (input == "inputName") return NameInput{ObsChoice::Inputs};
    if (input == "inputKind") return NameInput{ObsChoice::InputKinds};
    // This must stay above the plain sourceName test. Here sourceName lists the items of the scene
    // typed in sceneName rather than every source.
    if (input == "sourceName" && node == "Get Scene Item Id")
        return NameInput{ObsChoice::SceneItems, "sceneName"};
    if (input == "sourceName") return NameInput{ObsChoice::Sources};
    if (input == "filterName") return NameInput{ObsChoice::Filters, "sourceName"};
    if (input == "transitionName") return NameInput{ObsChoice::Transitions};
    if (input == "hotkeyName") return NameInput{ObsChoice::Hotkeys};
    return std::nullopt;
}

} // namespace

SuggestionsFn obsSuggestions(ObsPackage& obs, Node& node, const QString& nodeName,
                             const QString& input) {
    std::optional<NameInput> names = nameInputOf(nodeName, input);
    if (!names) return {};
    // The callback holds `obs` and `node` by reference, so it must not outlive them, and it copies
    // the chosen list. The instance is looked up on each call rather than once, so it follows the
    // node's current instance property.
    return [&obs, &node, names = *names](std::function<void(QStringList)> answer) {
        const ObsInstance* instance = nullptr;
        try {
            // connectedInstance throws when the property names no instance or that instance is
            // down; the caller then gets an empty list.
            instance = &obs.connectedInstance(node.getProperty(obs.instanceProperty()));
        } catch (const std::exception&) {
            return answer({});
        }
        // The typed value of the neighbouring input, not a connected one.
        QString of;
        // Only a String default counts. With no neighbour, a pin of another kind, or a non-String
        // value, `of` stays empty.
        if (auto* pin = names.of ? pinAs<DataInput>(node.input(names.of)) : nullptr;
            pin && pin->defaultValue().kind() == ValueKind::String)
            of = pin->defaultValue().toStringValue();
        // The answer callback is handed on to the instance's choices along with the list kind and
        // the neighbour's value.
        instance->choices->names(names.choice, of, std::move(answer));
    };
}

} // namespace lattiscope

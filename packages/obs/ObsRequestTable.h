#pragma once

#include <QString>
#include <vector>

namespace lattiscope {

// The shapes OBS request and event pins take; the package turns each into its type.
enum class ObsPinType {
    String,
    Int,
    Float,
    Bool,
    Json,
    JsonMap, // settings objects on inputs
    StringList,
    JsonList,
    OptionalString,
    OptionalInt,
    OptionalJson,
    Transform,
    MonitorType,
    AudioTracks,
    EventScenesList,
    InputVolumeMeterList,
    InputInfoList,
    RequestScenesList,
    TransitionList,
    PropertyItemList,
    FilterList,
    OptionalFilter,
    SceneItemList,
};

// How an input's field goes into the request (an empty option never does). "Empty" is an
// empty text or a zero number.
enum class ObsSend {
    Always,
    WhenNotEmpty, // left out when empty, so OBS keeps what it has
    // Left out when empty; when every such input of the node is empty, all are sent as null,
    // which tells OBS to remove what they set.
    NullWhenAllEmpty,
};

// One data pin of an OBS node. Its id is OBS's field name, except where `field` says which
// field of the answer or event it reads.
struct ObsPin {
    const char* id;
    ObsPinType type = ObsPinType::String;
    const char* label = nullptr; // none: made from the id ("sceneName" → "Scene Name")
    ObsSend send = ObsSend::Always;
    const char* field = nullptr;
    bool startsTrue = false; // a Bool input of a new node starts ticked, as OBS's default is
};

// An output reading this field gets the request's fields overlaid by the whole answer.
inline constexpr const char* kWholeAnswer = "*";

enum class ObsRefusal { Fails, GivesNone };

struct ObsRequestRow {
    const char* node;
    const char* description;           // what the node does, for the user
    const char* requestType = nullptr; // none: the node's name without blanks
    std::vector<ObsPin> inputs = {};
    std::vector<ObsPin> outputs = {};
    ObsRefusal refusal = ObsRefusal::Fails;
};

struct ObsEventRow {
    const char* node;
    const char* description;
    const char* event;
    std::vector<ObsPin> outputs = {};
};

// What a pin of these rows carries, by its id; empty for an id no row has.
QString obsPinText(const QString& id);

// Every OBS request node, and every OBS event node.
const std::vector<ObsRequestRow>& obsRequestRows();
const std::vector<ObsEventRow>& obsEventRows();

} // namespace lattiscope

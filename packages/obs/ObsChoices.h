#pragma once

#include "core/engine/Signal.h"
#include "core/services/ChoiceCache.h"

#include <memory>

namespace lattiscope {

class ObsClient;

// What a name input of an OBS request names: each kind is one list OBS gives.
enum class ObsChoice {
    Scenes,
    SceneCollections,
    Profiles,
    Inputs,
    InputKinds,
    Sources,    // scenes, then inputs
    Filters,    // of one source
    SceneItems, // the sources in one scene
    Transitions,
    Hotkeys,
};

// The names one OBS connection offers, kept while OBS reports no change to them: a list is
// asked for when a field first needs it, and again after OBS tells of a change (a scene
// created, an input renamed, a filter removed …) or a new session begins. OBS tells of no
// new or removed transition or hotkey, so those are asked for each time.
class ObsChoiceLists {
public:
    explicit ObsChoiceLists(std::shared_ptr<ObsClient> client);
    ~ObsChoiceLists();

    // The names of that kind in OBS's order (scenes as OBS lists them, top first); for filters
    // those of the source `of`, for scene items those of the scene `of`. Empty when OBS cannot
    // answer or `of` is needed and empty.
    void names(ObsChoice choice, const QString& of, ChoiceCache::Answer answer);

private:
    std::shared_ptr<ObsClient> client_;
    ChoiceCache cache_;
    std::vector<Subscription> changes_;
};

} // namespace lattiscope

/*
 * Supplies the name lists that OBS choice properties offer, such as scenes, inputs or the filters
 * of one source. names asks OBS through ObsClient and, for lists with a cache key, goes through a
 * ChoiceCache so a list is fetched once until something makes it stale. The staling table maps OBS
 * events to the keys they invalidate, and a new identification or a closed session clears the
 * whole cache. Lists that need an owner, such as filters or scene items, are keyed per owner.
 */
#include "packages/obs/ObsChoices.h"

#include "core/engine/ExecutionContext.h"
#include "core/values/JsonText.h"
#include "packages/obs/ObsClient.h"

#include <algorithm>
#include <boost/json/array.hpp>

namespace lattiscope {

namespace bj = boost::json;

namespace {

// The lists each OBS event makes stale, by key or key prefix.
struct Staling {
    const char* event;
    // Plain keys match keyOf's names; keys ending in "/" match its per-owner keys such as
    // "filters/" followed by a source name.
    std::vector<QString> keys;
};

const std::vector<Staling>& stalings() {
    static const std::vector<Staling> table{
        {"SceneCreated", {"scenes", "sources"}},
        {"SceneRemoved", {"scenes", "sources", "sceneItems/"}},
        {"SceneNameChanged", {"scenes", "sources", "sceneItems/", "filters/"}},
        {"SceneListChanged", {"scenes", "sources"}},
        {"InputCreated", {"inputs", "sources"}},
        {"InputRemoved", {"inputs", "sources", "sceneItems/", "filters/"}},
        {"InputNameChanged", {"inputs", "sources", "sceneItems/", "filters/"}},
        {"SceneItemCreated", {"sceneItems/"}},
        {"SceneItemRemoved", {"sceneItems/"}},
        {"SourceFilterCreated", {"filters/"}},
        {"SourceFilterRemoved", {"filters/"}},
        {"SourceFilterNameChanged", {"filters/"}},
        {"SceneCollectionListChanged", {"sceneCollections"}},
        {"ProfileListChanged", {"profiles"}},
        {"CurrentSceneCollectionChanged", {""}}, // another collection: everything changed
    };
    return table;
}

// The request listing the names of a kind, and where its answer has them.
struct ListRequest {
    const char* type;
    const char* list;
    const char* field = nullptr; // none: the list's items are the names
    const char* of = nullptr;    // the request field naming what the names belong to
    bool bottomFirst = false;    // OBS lists scenes bottom first; its window top first
};

ListRequest listRequestOf(ObsChoice choice) {
    switch (choice) {
    case ObsChoice::Scenes:
    case ObsChoice::Sources: // with the inputs' request beside it
        return {"GetSceneList", "scenes", "sceneName", nullptr, true};
    case ObsChoice::SceneCollections:
        return {"GetSceneCollectionList", "sceneCollections"};
    case ObsChoice::Profiles:
        return {"GetProfileList", "profiles"};
    case ObsChoice::Inputs:
        return {"GetInputList", "inputs", "inputName"};
    case ObsChoice::InputKinds:
        return {"GetInputKindList", "inputKinds"};
    case ObsChoice::Filters:
        // E.g. Filters sends GetSourceFilterList with sourceName set to the owner and reads each
        // filterName from the answer's "filters" array.
        return {"GetSourceFilterList", "filters", "filterName", "sourceName"};
    case ObsChoice::SceneItems:
        return {"GetSceneItemList", "sceneItems", "sourceName", "sceneName"};
    case ObsChoice::Transitions:
        return {"GetSceneTransitionList", "transitions", "transitionName"};
    case ObsChoice::Hotkeys:
        return {"GetHotkeyList", "hotkeys"};
    }
    return {};
}

ObsRequest requestOf(const ListRequest& list, const QString& of) {
    ObsRequest request{list.type, {}};
    // Only list kinds with an owner field carry it; the others are sent with empty data.
    if (list.of) request.data[list.of] = toJsonText(of);
    return request;
}

// A refused request gives nothing to choose from.
QStringList namesIn(const ListRequest& list, const ObsResponse& response) {
    QStringList names;
    const bj::value* items = response.ok ? response.data.if_contains(list.list) : nullptr;
    // A missing member, or one that is not an array, also gives no names.
    if (!items || !items->is_array()) return names;
    for (const bj::value& item : items->get_array()) {
        // Items of a list without a field are taken whole; any item whose name is missing or not a
        // string is skipped.
        const bj::value* name =
            item.is_object() && list.field ? item.get_object().if_contains(list.field) : &item;
        if (name && name->is_string()) names << fromJsonText(name->get_string());
    }
    if (list.bottomFirst) std::reverse(names.begin(), names.end());
    return names;
}

Task<QStringList> fetch(std::shared_ptr<ObsClient> client, ObsChoice choice, QString of) {
    std::vector<ListRequest> lists{listRequestOf(choice)};
    // Sources are scenes and inputs together, so a second request joins the first.
    if (choice == ObsChoice::Sources) lists.push_back(listRequestOf(ObsChoice::Inputs));
    std::vector<ObsRequest> requests;
    for (const ListRequest& list : lists)
        requests.push_back(requestOf(list, of));
    std::vector<ObsResponse> answers;
    // One list goes as a single request; two go as a batch that keeps going when one fails, so
    // refused scenes still leave the inputs.
    if (requests.size() == 1) {
        ObsRequest& only = requests.front();
        answers.push_back(co_await client->request(only.requestType, std::move(only.data)));
    } else {
        answers = co_await client->batch(std::move(requests), HaltOnFailure::No);
    }
    QStringList names;
    // Answers are matched to their lists by position; for Sources, scene names come first, then
    // input names.
    for (size_t i = 0; i < answers.size() && i < lists.size(); ++i)
        names += namesIn(lists[i], answers[i]);
    co_return names;
}

QString keyOf(ObsChoice choice, const QString& of) {
    switch (choice) {
    case ObsChoice::Scenes:
        return "scenes";
    case ObsChoice::SceneCollections:
        return "sceneCollections";
    case ObsChoice::Profiles:
        return "profiles";
    case ObsChoice::Inputs:
        return "inputs";
    case ObsChoice::InputKinds:
        return "inputKinds";
    case ObsChoice::Sources:
        return "sources";
    case ObsChoice::Filters:
        return "filters/" + of;
    case ObsChoice::SceneItems:
        return "sceneItems/" + of;
    case ObsChoice::Transitions:
    case ObsChoice::Hotkeys:
        break;
    }
    return QString();
}

// Calls answer once whenever the fetch finishes or throws a std::exception, giving no names in the
// latter case.
Task<void> answerAtOnce(Task<QStringList> names, ChoiceCache::Answer answer) {
    QStringList given;
    try {
        given = co_await std::move(names);
    } catch (const std::exception&) {
        // The session ended while asking: nothing to offer.
    }
    answer(given);
}

} // namespace

ObsChoiceLists::ObsChoiceLists(std::shared_ptr<ObsClient> client) : client_(std::move(client)) {
    for (const Staling& staling : stalings())
        changes_.push_back(
            client_->onEvent(staling.event, [this, &keys = staling.keys](const bj::object&) {
                for (const QString& key : keys)
                    cache_.forget(key);
            }));
    // What a past session listed may have changed while no session was open.
    changes_.push_back(client_->identified().connect([this] { cache_.clear(); }));
    changes_.push_back(client_->closed().connect([this](const ObsClosed&) { cache_.clear(); }));
}

ObsChoiceLists::~ObsChoiceLists() = default;

void ObsChoiceLists::names(ObsChoice choice, const QString& of, ChoiceCache::Answer answer) {
    // A list that needs an owner answers empty without asking OBS when none is given.
    if (listRequestOf(choice).of && of.isEmpty()) return answer({});
    QString key = keyOf(choice, of);
    // Transitions and Hotkeys have no key, so each call fetches afresh and answers straight from
    // the fetch, bypassing the cache.
    if (key.isEmpty()) return spawnDetached(answerAtOnce(fetch(client_, choice, of), answer));
    // The fetcher holds its own shared_ptr to the client and copies of choice and of, so it does
    // not depend on this object.
    cache_.names(
        key, [client = client_, choice, of] { return fetch(client, choice, of); },
        std::move(answer));
}

} // namespace lattiscope

#pragma once

#include "core/engine/Task.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

namespace lattiscope {

// The lists of names one connection to a service offers for inputs (its scenes, its hotkeys
// …): a field opened again shows a kept list without asking the service, a change the service
// reports makes the next field ask again, and only the most recently used lists are kept.
// Destroy it with its connection: answers still under way are then dropped.
class ChoiceCache {
public:
    using Fetch = std::function<Task<QStringList>()>;
    using Answer = std::function<void(QStringList)>;
    static constexpr size_t kDefaultBound = 32;

    explicit ChoiceCache(size_t bound = kDefaultBound);
    ~ChoiceCache();
    ChoiceCache(const ChoiceCache&) = delete;
    ChoiceCache& operator=(const ChoiceCache&) = delete;

    // Answers with the kept list, or asks once through `fetch`: whoever asks for the same key
    // meanwhile gets that answer too. A fetch that fails answers an empty list and keeps
    // nothing, so the next field asks again.
    void names(const QString& key, const Fetch& fetch, Answer answer);
    // The lists whose key starts with `prefix` are asked for again. An answer under way is
    // still handed out but not kept: it may predate the change.
    void forget(const QString& prefix);
    void clear() { forget(QString()); }
    size_t keptLists() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

} // namespace lattiscope

#pragma once

#include "packages/kit/PersistedSetting.h"

#include <QString>
#include <optional>
#include <vector>

namespace lattiscope {

// Which connections of an enabled account are kept open across restarts.
struct AccountSwitches {
    std::optional<bool> eventsub;
    std::optional<bool> chat;
    bool operator==(const AccountSwitches&) const = default;
};

struct StoredAccount {
    QString userId;
    AccountSwitches switches;
    bool operator==(const StoredAccount&) const = default;
};

enum class TwitchConnection { EventSub, Chat };

// "packages.twitch": one entry per enabled account, in the order they were enabled.
class TwitchSwitches {
public:
    explicit TwitchSwitches(KeyValueStore* store);

    const std::vector<StoredAccount>& entries() const { return setting_.value(); }
    // Adds the account with no switches; an entry already there keeps its switches.
    void add(const QString& userId);
    void remove(const QString& userId);
    void set(const QString& userId, TwitchConnection connection, bool keep);

private:
    PersistedSetting<std::vector<StoredAccount>> setting_;
};

} // namespace lattiscope

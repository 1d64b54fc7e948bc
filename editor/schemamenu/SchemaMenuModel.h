#pragma once

#include "editor/schemamenu/SchemaIOSummary.h"

#include <QString>
#include <map>
#include <optional>
#include <vector>

namespace lattiscope {
class Core;
class Package;
class Pin;
struct NodeSchema;
} // namespace lattiscope

namespace lattiscope::editor {

// The pin a menu opened from a dragged pin (or the connection-assign mode) suggests for.
struct MenuSuggestion {
    bool isOutput = false;
    QString variant;                 // "exec", "data" or "scope"
    std::optional<SummaryType> type; // data pins; nothing when it cannot be summarised
};
MenuSuggestion suggestionFor(const Pin& pin);

struct SchemaMenuItem {
    enum class Kind { AddCommentBox, Group, Schema };
    Kind kind = Kind::AddCommentBox;
    const Package* package = nullptr;
    const NodeSchema* schema = nullptr;
    bool open = false;                 // groups
    std::optional<SummaryPin> fitting; // schemas offered for a suggestion
};

// What the schema menu lists for a search text and an optional suggestion, the open state of
// its package groups and the active item.
class SchemaMenuModel {
public:
    SchemaMenuModel(const Core& core, std::optional<MenuSuggestion> suggestion);

    void setSearch(const QString& text);
    const QString& search() const { return search_; }
    void toggleGroup(const Package* package);
    const std::vector<SchemaMenuItem>& items() const { return items_; }

    // The active item's index, if any; moving wraps around at both ends.
    std::optional<size_t> active() const { return active_; }
    void setActive(std::optional<size_t> index) { active_ = index; }
    void next();
    void previous();

private:
    struct Candidate {
        const NodeSchema* schema;
        std::optional<SummaryPin> fitting;
    };
    void rebuild();
    bool groupsOpenByDefault() const;
    std::optional<std::optional<SummaryPin>> fits(const NodeSchema& schema) const;

    std::optional<MenuSuggestion> suggestion_;
    // Packages in name order with the schemas a suggestion allows (all, without one).
    std::vector<std::pair<const Package*, std::vector<Candidate>>> packages_;
    QString search_;
    std::map<const Package*, bool> groupOpen_;
    std::vector<SchemaMenuItem> items_;
    std::optional<size_t> active_;
};

// Whether the schema's name matches the search text within its package: tokens the package
// name starts with are dropped, the rest must all occur in the schema name.
bool schemaMatches(const QString& packageName, const QString& schemaName, const QString& search);

} // namespace lattiscope::editor

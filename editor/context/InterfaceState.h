#pragma once

#include "editor/context/GraphViewState.h"

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace lattiscope {
class KeyValueStore;
}

namespace lattiscope::editor {

inline constexpr double kMinSidebarWidth = 250;
inline constexpr double kMinSectionHeight = 250;

struct SidebarState {
    double width = kMinSidebarWidth;
    bool open = true;
    bool operator==(const SidebarState&) const = default;
};

// The editor's remembered layout, read from and written to the key-value store as JSON
// texts. A stored value that cannot be read keeps the default.
class InterfaceState {
public:
    explicit InterfaceState(KeyValueStore* store) : store_(store) {}

    SidebarState sidebar(const QString& key) const; // "left-sidebar", "right-sidebar"
    void setSidebar(const QString& key, const SidebarState& state);

    int currentGraphIndex() const;
    void setCurrentGraphIndex(int index);

    std::vector<GraphViewState> graphStates() const;
    void setGraphStates(const std::vector<GraphViewState>& states);

    // The titles of a sidebar's open sections; the defaults when nothing is stored.
    QStringList openSections(const QString& sidebar, const QStringList& defaults) const;
    void setOpenSections(const QString& sidebar, const QStringList& titles);

    double sectionHeight(const QString& title) const;
    void setSectionHeight(const QString& title, double height);

    // Parses a stored "graph-states" text, converting the older single-selection form.
    static std::optional<std::vector<GraphViewState>> parseGraphStates(const QString& text);
    static QString writeGraphStates(const std::vector<GraphViewState>& states);

private:
    std::optional<QString> get(const QString& key) const;
    void set(const QString& key, const QString& value);

    KeyValueStore* store_;
};

} // namespace lattiscope::editor

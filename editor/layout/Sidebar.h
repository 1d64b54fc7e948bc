#pragma once

#include <QScrollArea>
#include <QStringList>
#include <vector>

namespace lattiscope::editor {

class InterfaceState;
class SidebarSection;

// One section of a sidebar: its title and its content (the sidebar takes ownership).
struct SectionSpec {
    QString title;
    QWidget* content;
};

// A named vertical list of collapsible sections; any number may be open, and the set of
// open ones is remembered per sidebar name.
class Sidebar : public QScrollArea {
public:
    Sidebar(const QString& name, std::vector<SectionSpec> sections,
            const QStringList& openByDefault, InterfaceState& state, QWidget* parent = nullptr);

    const QString& name() const { return name_; }
    const std::vector<SidebarSection*>& sections() const { return sections_; }
    SidebarSection* section(const QString& title) const;
    // Opens the section and remembers it open, as a click on its header does.
    void openSection(const QString& title);

private:
    void rememberOpenSections();

    QString name_;
    InterfaceState& state_;
    std::vector<SidebarSection*> sections_;
};

} // namespace lattiscope::editor

/*
 * A scrolling column of collapsible sections whose set of open titles is stored per sidebar name
 * in InterfaceState. Construction opens the titles the state returns for this name, and every
 * toggle or openSection call writes the set back.
 */
#include "editor/layout/Sidebar.h"

#include "editor/context/InterfaceState.h"
#include "editor/layout/SidebarSection.h"

#include <QVBoxLayout>

namespace lattiscope::editor {

Sidebar::Sidebar(const QString& name, std::vector<SectionSpec> sections,
                 const QStringList& openByDefault, InterfaceState& state, QWidget* parent)
    : QScrollArea(parent), name_(name), state_(state) {
    setObjectName("sidebar-" + name);
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    // The list fills the width, so only vertical scrolling is offered.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* list = new QWidget;
    list->setObjectName("sidebar-list");
    auto* layout = new QVBoxLayout(list);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    QStringList open = state.openSections(name, openByDefault);
    for (auto& spec : sections) {
        auto* section = new SidebarSection(spec.title, spec.content, state, list);
        section->setOpen(open.contains(spec.title));
        section->onToggled = [this] { rememberOpenSections(); };
        layout->addWidget(section);
        sections_.push_back(section);
    }
    // The stretch keeps the sections packed at the top when they take less than the full height.
    layout->addStretch(1);
    setWidget(list);
}

SidebarSection* Sidebar::section(const QString& title) const {
    for (auto* section : sections_)
        if (section->title() == title) return section;
    return nullptr;
}

void Sidebar::openSection(const QString& title) {
    SidebarSection* shown = section(title);
    // An unknown title, or a section already open, changes nothing and stores nothing.
    if (!shown || shown->isOpen()) return;
    shown->setOpen(true);
    rememberOpenSections();
}

void Sidebar::rememberOpenSections() {
    // Titles of open sections not shown now (another selection's panels) stay remembered.
    QStringList open = state_.openSections(name_, {});
    for (auto* section : sections_) {
        // Each shown title is removed, then added back only if open. Example: stored {"Help",
        // "Graph Variables"}, with "Node Info" open and "Help" closed, gives {"Graph Variables",
        // "Node Info"}.
        open.removeAll(section->title());
        if (section->isOpen()) open << section->title();
    }
    state_.setOpenSections(name_, open);
}

} // namespace lattiscope::editor

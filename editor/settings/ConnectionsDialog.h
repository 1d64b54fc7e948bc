#pragma once

#include "editor/settings/PanelRegistry.h"

#include <QDialog>
#include <map>

class QLabel;
class QListWidget;
class QStackedWidget;

namespace lattiscope {
class Core;
class Package;
} // namespace lattiscope

namespace lattiscope::editor {

// The one place packages show their settings panels: the packages that have one, by name,
// beside the chosen package's panel. Made once; the chosen package stays chosen while the
// application runs.
class ConnectionsDialog : public QDialog {
public:
    ConnectionsDialog(Core& core, const PanelRegistry& panels, QWidget* parent = nullptr);

    QListWidget* packageList() const { return list_; }
    // The shown area: the chosen package's panel, "Loading", or the error.
    QWidget* shownArea() const;
    void choose(int row);

private:
    QWidget* panelFor(Package& package);

    const PanelRegistry& registry_;
    std::vector<Package*> packages_;
    QListWidget* list_;
    QStackedWidget* area_;
    std::map<Package*, QWidget*> panels_;
};

} // namespace lattiscope::editor

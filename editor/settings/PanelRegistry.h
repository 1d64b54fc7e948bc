#pragma once

#include <QString>
#include <functional>
#include <map>

class QWidget;

namespace lattiscope {
class Package;
}

namespace lattiscope::editor {

// Builds a package's settings panel on its first display; may throw to say why it cannot.
using PanelFactory = std::function<QWidget*(Package& package, QWidget* parent)>;

// The settings panels of the desktop program, by package name. Each package's panel library
// adds its factory here at start, so the package itself (and the headless runner) links no
// widgets; the Connections dialog lists every package with a panel.
class PanelRegistry {
public:
    void add(const QString& packageName, PanelFactory factory);
    const PanelFactory* find(const QString& packageName) const;

private:
    std::map<QString, PanelFactory> factories_;
};

} // namespace lattiscope::editor

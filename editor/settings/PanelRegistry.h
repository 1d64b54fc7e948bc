#pragma once

#include "core/schemas/Package.h"
#include "core/values/Error.h"

#include <QString>
#include <functional>
#include <map>

class QWidget;

namespace lattiscope::editor {

// Builds a package's settings panel on its first display; may throw to say why it cannot.
using PanelFactory = std::function<QWidget*(Package& package, QWidget* parent)>;

// The settings panels of the desktop program, by package name. Each package's panel library
// adds its factory here at start, so the package itself (and the headless runner) links no
// widgets; the Connections dialog lists every package with a panel.
class PanelRegistry {
public:
    void add(const QString& packageName, PanelFactory factory);
    // The panel of the package class P, under the name the package declares (P::kName).
    template <typename P> void add(std::function<QWidget*(P& package, QWidget* parent)> make) {
        add(P::kName, [make = std::move(make)](Package& package, QWidget* parent) {
            auto* own = dynamic_cast<P*>(&package);
            if (!own)
                throw Error(
                    QString("The %1 package is not the one this panel belongs to").arg(P::kName));
            return make(*own, parent);
        });
    }
    const PanelFactory* find(const QString& packageName) const;

private:
    std::map<QString, PanelFactory> factories_;
};

} // namespace lattiscope::editor

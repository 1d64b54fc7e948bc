#pragma once

#include "editor/context/GraphViewState.h"

#include <QPointF>

namespace lattiscope::editor {

// The scale and translate a zoom step leads to.
struct ViewChange {
    double scale = 1;
    QPointF translate;
};

// Zooms by `amount` about the window point `centre`, keeping the graph point under it in
// place. At a scale limit the view stays as it is.
ViewChange zoomAbout(const GraphViewState& view, QPointF offset, QPointF centre, double amount);

} // namespace lattiscope::editor

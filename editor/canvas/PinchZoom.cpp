/*
 * Works out each pinch update's zoom step from how far the running factor moved since the previous
 * update.
 */
#include "editor/canvas/PinchZoom.h"

namespace lattiscope::editor {

double PinchZoom::update(double factor) {
    double amount;
    if (factor >= 1) {
        amount = factor - previous_;
    } else {
        // Below 1 both sides are compared as inverses; for example, a previous factor of 0.8 and a
        // new one of 0.5 give -(2 - 1.25) = -0.75.
        double previous = previous_ < 1 ? 1 / previous_ : previous_;
        amount = -(1 / factor - previous);
    }
    previous_ = factor;
    return amount;
}

} // namespace lattiscope::editor

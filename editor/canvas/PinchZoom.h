#pragma once

namespace lattiscope::editor {

// Turns a pinch's running scale factor (1 at its start) into zoom steps. Pinching in is
// measured by the inverse factor so that in and out feel alike.
class PinchZoom {
public:
    void begin() { previous_ = 1; }
    // The zoom amount for the gesture's new running factor.
    double update(double factor);

private:
    double previous_ = 1;
};

} // namespace lattiscope::editor

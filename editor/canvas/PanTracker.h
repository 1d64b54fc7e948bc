#pragma once

#include <QPointF>
#include <optional>

namespace lattiscope::editor {

// A right-button drag on empty canvas: small moves are ignored so that a click still opens
// the menu; past the threshold the view follows the pointer.
class PanTracker {
public:
    enum class Mode { Idle, Waiting, Active };

    struct Move {
        bool started = false;             // this move turned the press into a pan
        std::optional<QPointF> translate; // the view's translate while panning
    };

    void press(QPointF screen, QPointF translate);
    Move move(QPointF screen, double scale);
    // Ends the press; returns whether it was a pan.
    bool release();
    Mode mode() const { return mode_; }

private:
    Mode mode_ = Mode::Idle;
    QPointF start_;
    QPointF startTranslate_;
};

} // namespace lattiscope::editor

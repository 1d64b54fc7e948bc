#pragma once

#include "core/graph/PinRef.h"

#include <QPointF>
#include <cstdint>
#include <optional>

namespace lattiscope::editor {

// A pin of a graph, as the editor remembers it across model changes.
struct GraphPin {
    int64_t graphId = 0;
    PinRef pin;
    bool operator==(const GraphPin&) const = default;
};

// Where the schema menu was asked for, and the graph it adds to.
struct MenuRequest {
    QPointF position; // window coordinates
    int64_t graphId = 0;
    bool operator==(const MenuRequest&) const = default;
};

// The editor's one interaction state.
struct InteractionState {
    enum class Status { Idle, PinDragMode, ConnectionAssignMode, SchemaMenuOpen };
    // Sub-states of the two pin modes.
    enum class PinStatus { AwaitingDragConfirmation, DraggingPin, Active, SchemaMenuOpen };

    Status status = Status::Idle;
    std::optional<GraphPin> pin; // the pin modes
    PinStatus pinStatus = PinStatus::Active;
    std::optional<MenuRequest> menu; // SchemaMenuOpen, or a pin mode's SchemaMenuOpen

    static InteractionState idle() { return {}; }
    bool isIdle() const { return status == Status::Idle; }
    // Whether a drag line from the state's pin is shown.
    bool showsDragLine() const {
        return status == Status::ConnectionAssignMode ||
               (status == Status::PinDragMode && pinStatus != PinStatus::AwaitingDragConfirmation);
    }
    bool operator==(const InteractionState&) const = default;
};

} // namespace lattiscope::editor

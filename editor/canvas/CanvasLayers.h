#pragma once

namespace lattiscope::editor::layers {

// Stacking order, back to front.
inline constexpr double kConnections = 0;
inline constexpr double kCommentBoxes = 1;
inline constexpr double kNodes = 2;
inline constexpr double kWarnings = 2.5;   // over the nodes they stand above
inline constexpr double kRunOverlay = 2.7; // a recorded run shown over the graph
inline constexpr double kSelection = 3;
inline constexpr double kFieldEditor = 4;

} // namespace lattiscope::editor::layers

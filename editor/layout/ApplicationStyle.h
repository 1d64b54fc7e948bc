#pragma once

class QApplication;

namespace lattiscope::editor {

// One dark look for every window of the application, dialogs and pop-ups included: the Fusion
// style drawn with a dark palette whose text reads against every background it meets.
void applyApplicationStyle(QApplication& app);

} // namespace lattiscope::editor

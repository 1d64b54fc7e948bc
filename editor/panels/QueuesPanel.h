#pragma once

#include "core/engine/Subscription.h"

#include <QTimer>
#include <QWidget>
#include <vector>

class QVBoxLayout;

namespace lattiscope::editor {

class EditorContext;

// The "Queues" section: each lane of event nodes that do not all run at once, with the run
// going, the events waiting (graph, event, time waited) and how many were dropped; a lane can
// be paused, resumed and cleared.
class QueuesPanel : public QWidget {
public:
    QueuesPanel(EditorContext& context, QWidget* parent = nullptr);

private:
    void scheduleRefresh();
    void refresh();

    EditorContext& context_;
    QVBoxLayout* rows_;
    QTimer refresh_;
    QTimer ticking_; // the time waited goes on while events wait
    Subscription changed_, settled_;
};

} // namespace lattiscope::editor

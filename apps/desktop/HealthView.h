#pragma once

#include "core/engine/Subscription.h"

#include <QDialog>
#include <QTimer>
#include <functional>

class QVBoxLayout;

namespace lattiscope {

class HealthLog;

// The Health section: every connection of every package with its state, its last message and
// the times it was away, and the runs that failed in the last hour by graph, each with a way
// to see it on its graph. Drawn again when something changes while it is open, never on a
// clock: an idle program stays asleep.
class HealthView : public QDialog {
public:
    HealthView(HealthLog& log, QWidget* parent);

    // Shows the run on its graph's canvas; false when the history no longer holds it.
    std::function<bool(uint64_t run)> onShowRun;
    std::function<void()> onOpenConnections;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refresh();

    HealthLog& log_;
    QVBoxLayout* rows_;
    QTimer refresh_;
    Subscription changed_;
};

} // namespace lattiscope

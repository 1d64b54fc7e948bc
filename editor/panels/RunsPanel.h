#pragma once

#include "core/engine/Subscription.h"
#include "core/runs/RunRecord.h"

#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

class QVBoxLayout;

namespace lattiscope::editor {

class DropDown;
class EditorContext;

// The "Runs" section: the recent runs of event nodes, newest first and live, with their
// graph, event, time, duration and status (failed runs in red with their error). Choosing
// one shows it on its graph; "Replay" fires its event node again with the run's event data.
class RunsPanel : public QWidget {
public:
    RunsPanel(EditorContext& context, QWidget* parent = nullptr);

    // The runs listed, newest first.
    const std::vector<std::shared_ptr<const RunRecord>>& listed() const { return listed_; }
    void replay(const RunRecord& run);
    // The runs' count and, in red, the failed ones', for the section's header while it is
    // closed; onSummary is told it as it changes.
    QString summary() const;
    std::function<void(const QString& richText)> onSummary;

private:
    enum class StatusFilter { All, Failed, Finished, Running, Cancelled };

    void scheduleRefresh();
    void refresh();
    void refreshFilters();
    bool passes(const RunRecord& run) const;
    QWidget* rowFor(const std::shared_ptr<const RunRecord>& run);

    EditorContext& context_;
    DropDown* graphFilter_;
    DropDown* statusFilter_;
    QVBoxLayout* rows_;
    QTimer refresh_;
    std::optional<int64_t> graphShown_; // none: every graph
    std::vector<int64_t> graphChoices_; // the graph filter's options after "All graphs"
    StatusFilter statusShown_ = StatusFilter::All;
    std::vector<std::shared_ptr<const RunRecord>> listed_;
    std::vector<Subscription> subscriptions_;
};

} // namespace lattiscope::editor

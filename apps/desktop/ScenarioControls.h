#pragma once

#include "core/engine/Subscription.h"

#include <QObject>
#include <QString>
#include <QTimer>
#include <boost/json/object.hpp>
#include <functional>
#include <memory>
#include <vector>

class QMenu;
class QWidget;

namespace lattiscope {

class Core;
class ScenarioPlayer;
class ScenarioRecorder;
class ShellDialogs;

// The header's "Scenarios" menu: records the events the graphs hear into a file for a chosen
// time, plays a scenario file in a rehearsal (on its own clock, so waits pass at once), and
// saves what the last play would have done as its expected actions, for `lattiscope-run
// --expect` to check after every edit.
class ScenarioControls : public QObject {
public:
    ScenarioControls(Core& core, ShellDialogs& dialogs, std::function<void(const QString&)> tell,
                     QWidget* parent);
    ~ScenarioControls() override;
    QMenu* menu() const { return menu_; }
    // A recording began or ended: the header says so while it goes on.
    std::function<void(bool recording)> recordingChanged;

    static constexpr int kDefaultMinutes = 10;

private:
    void fillMenu();
    void record();
    void stopRecording();
    void play();
    void played(const QString& error);
    void saveExpected();
    QString folder() const;

    Core& core_;
    ShellDialogs& dialogs_;
    std::function<void(const QString&)> tell_;
    QMenu* menu_;
    std::unique_ptr<ScenarioRecorder> recorder_;
    QString recordingTo_;
    QTimer recordFor_;
    std::unique_ptr<ScenarioPlayer> player_;
    int playedEvents_ = 0;
    std::vector<boost::json::object> actions_;
    bool actionsWhole_ = false; // the last play ended: its actions are all there
    QString lastFolder_;
    Subscription heldBack_, rehearsal_;
};

} // namespace lattiscope

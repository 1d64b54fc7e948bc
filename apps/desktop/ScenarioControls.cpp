/*
 * Runs scenario recording and playback from a menu that is rebuilt each time it opens. Recording
 * runs a ScenarioRecorder until its timer, its own stop callback or the menu ends it. Playing
 * turns the rehearsal on, runs a ScenarioPlayer, and gathers the actions the rehearsal holds back
 * while the player exists. Callbacks from the recorder and the player are deferred to the event
 * loop before either is torn down.
 */
#include "apps/desktop/ScenarioControls.h"

#include "apps/common/Scenario.h"
#include "apps/common/ScenarioRecorder.h"
#include "apps/desktop/ShellDialogs.h"
#include "core/engine/Core.h"
#include "core/runs/Rehearsal.h"

#include <QDir>
#include <QFileInfo>
#include <QMenu>

namespace lattiscope {

ScenarioControls::ScenarioControls(Core& core, ShellDialogs& dialogs,
                                   std::function<void(const QString&)> tell, QWidget* parent)
    : QObject(parent), core_(core), dialogs_(dialogs), tell_(std::move(tell)),
      menu_(new QMenu(parent)) {
    connect(menu_, &QMenu::aboutToShow, this, [this] { fillMenu(); });
    // The menu is filled once now so it has entries before it is first shown; aboutToShow refills
    // it so the event count and enabled states are current.
    fillMenu();
    recordFor_.setSingleShot(true);
    connect(&recordFor_, &QTimer::timeout, this, [this] { stopRecording(); });
    heldBack_ = core_.rehearsal()->heldBack().connect([this](const WouldBeAction& action) {
        // Actions are kept only while a player exists; any that come outside a play are dropped.
        if (player_) actions_.push_back(toJson(action));
    });
    // A play belongs to its rehearsal: it stops with it.
    rehearsal_ = core_.rehearsal()->changed().connect([this](bool on) {
        // Turning the rehearsal on is ignored, and so is an end with no play under way.
        if (on || !player_) return;
        player_.reset();
        tell_("The scenario stopped: the rehearsal ended");
    });
}

ScenarioControls::~ScenarioControls() = default;

QString ScenarioControls::folder() const {
    return lastFolder_.isEmpty() ? QDir::homePath() : lastFolder_;
}

void ScenarioControls::fillMenu() {
    menu_->clear();
    if (recorder_)
        menu_->addAction(QString("Stop Recording (%1 events)").arg(recorder_->recorded()), this,
                         [this] { stopRecording(); });
    else
        menu_->addAction("Record Events...", this, [this] { record(); });
    QAction* play = menu_->addAction("Play Scenario...", this, [this] { this->play(); });
    play->setEnabled(!player_);
    QAction* save =
        menu_->addAction("Save Actions as Expected...", this, [this] { saveExpected(); });
    // Saving is enabled only after a play finished without error; starting a new play clears this.
    save->setEnabled(actionsWhole_);
}

void ScenarioControls::record() {
    const auto path =
        dialogs_.askSavePath(QDir(folder()).filePath("scenario.jsonl"), FileKind::JsonLines);
    if (!path) return;
    // The folder is kept even if the minutes question is then cancelled.
    lastFolder_ = QFileInfo(*path).absolutePath();
    const auto minutes =
        dialogs_.askNumber("Record the events for how many minutes?", kDefaultMinutes, 1, 24 * 60);
    if (!minutes) return;
    recorder_ = std::make_unique<ScenarioRecorder>(core_, *path);
    // A recorder that failed when it was built is dropped, and no state changes.
    if (!recorder_->error().isEmpty()) {
        const QString error = recorder_->error();
        recorder_.reset();
        dialogs_.showError("The events cannot be recorded: " + error);
        return;
    }
    recordingTo_ = *path;
    // Told from the recorder's own call: it goes on the next turn.
    recorder_->stopped = [this] { QTimer::singleShot(0, this, [this] { stopRecording(); }); };
    recordFor_.start(std::chrono::minutes(*minutes));
    if (recordingChanged) recordingChanged(true);
    tell_(QString("Recording the events of the next %1 minutes to %2").arg(*minutes).arg(*path));
}

void ScenarioControls::stopRecording() {
    // The timer, the recorder's callback and the menu may all call this; after the first call the
    // recorder is gone, so the others return here.
    if (!recorder_) return;
    recordFor_.stop();
    recorder_->stop();
    // The error and the count are read before the recorder is destroyed.
    const QString error = recorder_->error();
    const int recorded = recorder_->recorded();
    recorder_.reset();
    if (recordingChanged) recordingChanged(false);
    tell_(QString("Recorded %1 events to %2").arg(recorded).arg(recordingTo_) +
          (error.isEmpty() ? QString() : " (" + error + ")"));
}

void ScenarioControls::play() {
    if (player_) return;
    const auto path = dialogs_.askOpenPath(folder(), FileKind::JsonLines);
    if (!path) return;
    lastFolder_ = QFileInfo(*path).absolutePath();
    auto events = readScenario(*path);
    if (const auto* error = std::get_if<QString>(&events)) {
        dialogs_.showError("The scenario cannot be played: " + *error);
        return;
    }
    auto& list = std::get<std::vector<ScenarioEvent>>(events);
    playedEvents_ = int(list.size());
    actions_.clear();
    actionsWhole_ = false;
    // A play runs only inside a rehearsal; if the rehearsal ends, the changed handler drops the
    // player.
    core_.setRehearsing(true);
    player_ = std::make_unique<ScenarioPlayer>(core_, std::move(list));
    player_->start([this](const QString& error) {
        // Told from inside the player: it goes on the next turn.
        QTimer::singleShot(0, this, [this, error] { played(error); });
    });
    tell_(QString("Playing %1 events in a rehearsal").arg(playedEvents_));
}

void ScenarioControls::played(const QString& error) {
    // If the player was already dropped because the rehearsal ended, the deferred report does
    // nothing.
    if (!player_) return;
    player_.reset();
    // On error actionsWhole_ stays false, so partial actions cannot be saved as expected.
    if (!error.isEmpty()) {
        dialogs_.showError("The scenario stopped: " + error);
        return;
    }
    actionsWhole_ = true;
    tell_(QString("Scenario played: %1 events, %2 would-be actions")
              .arg(playedEvents_)
              .arg(actions_.size()));
}

void ScenarioControls::saveExpected() {
    const auto path =
        dialogs_.askSavePath(QDir(folder()).filePath("expected.jsonl"), FileKind::JsonLines);
    if (!path) return;
    // This writes what actions_ holds: the actions of the last play, which ended without error.
    if (const QString error = writeJsonLines(*path, actions_); !error.isEmpty()) {
        dialogs_.showError("The expected actions were not saved: " + error);
        return;
    }
    tell_(QString("Saved %1 expected actions to %2").arg(actions_.size()).arg(*path));
}

} // namespace lattiscope

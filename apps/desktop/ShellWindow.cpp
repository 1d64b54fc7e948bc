/*
 * Assembles the main window as a vertical layout: the header bar, an autosave warning, a rehearsal
 * banner and the editor, which is deleted and rebuilt each time the core replaces its project.
 * Header and editor callbacks route save, load and paste through the persistence helper. Loading,
 * saving and opening an example then clear the unsaved mark, which is kept in the key-value store
 * along with the window geometry. Subscriptions to the core, the project, the autosave and the
 * health log keep the header, warnings and title in step, and end when those members are reset or
 * replaced. Errors that must appear over the window are posted to the event loop, not shown during
 * construction.
 */
#include "apps/desktop/ShellWindow.h"

#include "apps/desktop/AccountArea.h"
#include "apps/desktop/HeaderBar.h"
#include "apps/desktop/HealthView.h"
#include "apps/desktop/ScenarioControls.h"
#include "apps/desktop/WelcomeBanner.h"
#include "core/engine/Core.h"
#include "core/file/ProjectDocument.h"
#include "core/runs/RunHistory.h"
#include "core/schemas/MissingSchema.h"
#include "core/services/KeyValueStore.h"
#include "core/services/Log.h"
#include "editor/context/EditorContext.h"
#include "editor/layout/Editor.h"
#include "editor/layout/Notification.h"
#include "editor/settings/ConnectionsDialog.h"
#include "packages/kit/CoreEnvironment.h"

#include <QCloseEvent>
#include <QLabel>
#include <QMenu>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

namespace lattiscope {

namespace {
const char* const kWindowStateKey = "window-state";
const char* const kUnsavedKey = "project-unsaved";
} // namespace

ShellWindow::ShellWindow(Core& core, KeyValueStore* store, const editor::PanelRegistry& panels,
                         std::unique_ptr<ShellDialogs> dialogs)
    : core_(core), store_(store),
      dialogs_(dialogs ? std::move(dialogs) : std::make_unique<NativeShellDialogs>(this)),
      persistence_(core, store, *dialogs_), layout_(new QVBoxLayout(this)),
      header_(new HeaderBar(this)), autosaveWarning_(new QLabel(this)),
      rehearsalBanner_(new QLabel(this)), notes_(new editor::Notification(this)), panels_(panels),
      health_(std::make_unique<HealthLog>(runEndsOf(core))), healthLater_(new QTimer(this)) {
    setObjectName("main");
    // "[*]" shows the unsaved mark.
    setWindowTitle("Lattiscope[*]");
    // Only the stored text "true" marks the window unsaved; without a store it starts as saved.
    setWindowModified(store_ && store_->get(kUnsavedKey) == "true");
    // The geometry is stored as Base64 text of Qt's saved geometry. With no store or no saved
    // entry, the window is sized and centred instead.
    if (auto saved = store_ ? store_->get(kWindowStateKey) : std::nullopt)
        restoreGeometry(QByteArray::fromBase64(saved->toLatin1()));
    else
        placeOnFirstStart();

    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);
    layout_->addWidget(header_);
    autosaveWarning_->setObjectName("autosaveWarning");
    autosaveWarning_->setWordWrap(true);
    autosaveWarning_->setStyleSheet("background: #7a2e00; color: white; padding: 6px;");
    autosaveWarning_->hide();
    layout_->addWidget(autosaveWarning_);
    rehearsalBanner_->setObjectName("rehearsalBanner");
    rehearsalBanner_->setWordWrap(true);
    rehearsalBanner_->setStyleSheet(QString("background: %1; color: white; padding: 6px;")
                                        .arg(HeaderBar::kRehearsalColour.name()));
    rehearsalBanner_->setText(
        "Rehearsal: nothing reaches OBS, chat, the keyboard or any other service. Nodes that "
        "would act answer as they last did and say in Print Output what they would have done; "
        "variables and stored data change only a copy, dropped when the rehearsal ends.");
    rehearsalBanner_->hide();
    layout_->addWidget(rehearsalBanner_);

    // From here on every package list of the interface is in name order.
    core_.sortPackagesByName();
    header_->onSave = [this](bool saveAs) { save(saveAs); };
    header_->onLoad = [this] { load(); };
    header_->onConnections = [this] { openConnections(); };
    header_->onHealth = [this] { showHealth(); };
    header_->onRehearse = [this](bool on) { core_.setRehearsing(on); };
    // The banner follows the core's rehearsal state, whichever caller changes it, not only the
    // header's toggle.
    rehearsal_ = core_.rehearsal()->changed().connect([this](bool on) { showRehearsal(on); });
    scenarios_ = new ScenarioControls(
        core_, *dialogs_, [this](const QString& text) { notes_->showText(text); }, this);
    header_->setScenarioMenu(scenarios_->menu());
    scenarios_->recordingChanged = [this](bool on) { header_->showRecording(on); };
    offerExamples();
    heldBack_ = core_.rehearsal()->heldBack().connect(
        [this](const WouldBeAction& action) { core_.print("Rehearsal: " + describe(action)); });
    // The indicator follows the log; while it warns, it is looked at again each minute, so a
    // failure older than the hour stops colouring it. Nothing ticks while all is well.
    healthLater_->setSingleShot(true);
    connect(healthLater_, &QTimer::timeout, this, [this] {
        const HealthLog::Level level = health_->level();
        header_->setHealth(level, healthSummary(*health_));
        if (level != HealthLog::Level::Good) healthLater_->start(60'000);
    });
    // Each change restarts the single-shot timer with no delay. A burst of changes in one
    // event-loop pass therefore updates the indicator once, and a pending minute-long wait is cut
    // short.
    healthChanged_ = health_->changed().connect([this] { healthLater_->start(0); });
    projectChanged_ = core_.projectChanged().connect([this] {
        buildEditor();
        // The store holds what is shown, so a restart never brings back the replaced project
        // beside the new one's path.
        editor_->context().saveNow();
        tellMissingSchemas();
    });
    buildEditor();
    tellMissingSchemas();
}

ShellWindow::~ShellWindow() {
    // The editor goes with the window's children, after these: nothing may rebuild it then.
    projectChanged_.reset();
    settled_.reset();
    delete healthView_; // it listens to the health log, which goes before the children
}

void ShellWindow::placeOnFirstStart() {
    // Most of the screen, so the canvas is not squeezed between the sidebars.
    const QRect area = screen()->availableGeometry();
    // The window takes four fifths of the available area, at least 800 by 600 but never more than
    // the area. On a 1920 by 1040 area that gives 1536 by 832.
    resize(QSize(area.width() * 4 / 5, area.height() * 4 / 5)
               .expandedTo(QSize(800, 600))
               .boundedTo(area.size()));
    // Moves the window so that its centre falls on the area's centre.
    move(area.center() - rect().center());
}

void ShellWindow::offerExamples() {
    // Filled when first opened: start-up reads no example files.
    auto* menu = new QMenu(this);
    connect(menu, &QMenu::aboutToShow, this, [this, menu] {
        // aboutToShow fires on every opening; a menu that is already filled is left as it is.
        if (!menu->isEmpty()) return;
        for (const Example& example : examples())
            menu->addAction(example.title, this,
                            [this, file = example.file] { openExample(file); });
        // When no examples were found, a disabled entry says so instead of leaving the menu blank.
        if (menu->isEmpty()) menu->addAction("No examples were installed")->setEnabled(false);
    });
    header_->setExampleMenu(menu);
}

const std::vector<Example>& ShellWindow::examples() {
    // The result is cached on the first call, even when the search finds nothing.
    if (!examples_) examples_ = findExamples(exampleFolders());
    return *examples_;
}

bool ShellWindow::openExample(const QString& file) {
    if (!persistence_.openExample(file)) return false;
    // An opened example counts as saved until it is edited, although it has no file of its own
    // yet.
    markUnsaved(false);
    notes_->showText("Opened the example \"" + core_.project().name +
                     "\": a copy, which Save writes where you choose");
    return true;
}

void ShellWindow::welcome() {
    auto* banner = new WelcomeBanner(examples(), this);
    banner->onOpen = [this](const QString& file) { return openExample(file); };
    // Under the header and the warnings, over the editor.
    layout_->insertWidget(layout_->indexOf(rehearsalBanner_) + 1, banner);
}

void ShellWindow::startedWithoutTheAutosave(const QString& message) {
    // Forgetting the path is what makes the next Save ask where to write.
    persistence_.forgetUrl();
    // Told once the window is up, over it.
    QTimer::singleShot(0, this, [this, message] { dialogs_->showError(message); });
}

void ShellWindow::showAccount(AccountClient& account, HostBridge& host) {
    account_ = new AccountArea(account, host, header_);
    account_->notify = [this](const QString& text) { notes_->showText(text); };
    header_->setAccountArea(account_);
}

void ShellWindow::buildEditor() {
    // On the first call editor_ is still null, so the delete does nothing.
    delete editor_;
    editor_ = new editor::Editor(core_, store_, this);
    // Stretch 1 gives the editor all the height the header and banners leave. Being appended, it
    // stays last in the layout.
    layout_->addWidget(editor_, 1);
    editor_->onSave = [this](bool saveAs) { save(saveAs); };
    editor_->onLoad = [this] { load(); };
    editor_->onPasteProject = [this](const StoredProject& project) {
        // Replacing the project replaces the editor whose key press this is: afterwards.
        QTimer::singleShot(0, this, [this, project] { pasteProject(project); });
    };
    // Any settled change renames the header and marks the window unsaved; loading, saving or
    // opening an example clears the mark again through markUnsaved(false).
    settled_ = core_.project().settled().connect([this](const ChangeSet&) {
        showProjectName();
        markUnsaved(true);
    });
    autosaveChanged_ =
        editor_->context().autosaveChanged().connect([this] { showAutosaveState(); });
    showProjectName();
    showAutosaveState();
}

void ShellWindow::showAutosaveState() {
    const QString& failure = editor_->context().autosaveFailure();
    autosaveWarning_->setText("Autosave failed: " + failure +
                              ". Edits are not kept until it works again (tried every few "
                              "seconds); Save writes the project to a file.");
    // The text is set even when there is no failure; only the label's visibility depends on it.
    autosaveWarning_->setVisible(!failure.isEmpty());
}

bool ShellWindow::mayClose() {
    editor_->context().saveNow(); // the last edit, if the throttle still holds it
    const QString& failure = editor_->context().autosaveFailure();
    // With no failure the window closes without asking; otherwise only a Yes lets it close.
    return failure.isEmpty() ||
           dialogs_->askYesNo("The latest edits could not be autosaved (" + failure +
                              ") and are lost if you quit now. Quit anyway?");
}

void ShellWindow::showRehearsal(bool on) {
    header_->showRehearsal(on);
    rehearsalBanner_->setVisible(on);
}

void ShellWindow::openConnections() {
    // Made when first asked for, so the window shows without it.
    if (!connections_) connections_ = new editor::ConnectionsDialog(core_, panels_, this);
    connections_->exec();
}

void ShellWindow::showHealth() {
    // The view is made once and kept; later calls only bring it to the front.
    if (!healthView_) {
        healthView_ = new HealthView(*health_, this);
        healthView_->onOpenConnections = [this] { openConnections(); };
        healthView_->onShowRun = [this](uint64_t id) {
            auto run = core_.runs().run(id);
            // Returning false tells the health view that the core's runs no longer hold that id.
            if (!run) return false;
            editor_->context().viewRun(std::move(run));
            activateWindow();
            return true;
        };
    }
    healthView_->show();
    healthView_->raise();
    healthView_->activateWindow();
}

void ShellWindow::load(const std::optional<QString>& file) {
    // A cancelled or failed load leaves the unsaved mark as it was.
    if (persistence_.loadProject(file)) markUnsaved(false);
}

void ShellWindow::markUnsaved(bool unsaved) {
    // When the state is unchanged, the store is not written.
    if (unsaved == isWindowModified()) return;
    setWindowModified(unsaved);
    if (!store_) return;
    // A failed store write only loses the mark across a restart; the title already shows it.
    try {
        store_->set(kUnsavedKey, unsaved ? "true" : "false");
    } catch (const std::exception& e) {
        qCWarning(lcModel) << "Could not keep whether the project is saved:" << e.what();
    }
}

void ShellWindow::save(bool saveAs) {
    // Save As always asks for a path. A cancelled or failed save returns here with no note and the
    // unsaved mark unchanged.
    if (!persistence_.saveProject(saveAs ? SaveMode::AskForPath : SaveMode::ToCurrentPath)) return;
    markUnsaved(false);
    showProjectName(); // the file name names the project
    editor_->context().save();
    notes_->showText("Saved");
}

void ShellWindow::pasteProject(const StoredProject& project) {
    // Unlike load and openExample, a paste does not clear the unsaved mark.
    if (!persistence_.pasteProject(project)) return;
    notes_->showText("Pasted project \"" + core_.project().name +
                     "\" replaced the shown one; Save asks where to write it");
}

void ShellWindow::tellMissingSchemas() {
    QStringList missing = missingSchemas(core_.project());
    if (missing.isEmpty()) return;
    // Told once the window is up, over it.
    QTimer::singleShot(0, this, [this, missing] {
        dialogs_->showError("Some nodes could not be loaded because their packages are not "
                            "here: " +
                            missing.join(", ") +
                            ". They are kept as they were, do nothing, and are saved unchanged.");
    });
}

void ShellWindow::showProjectName() {
    header_->setProjectName(core_.project().name);
}

void ShellWindow::closeEvent(QCloseEvent* event) {
    if (!mayClose()) {
        // Ignoring the event keeps the window open, and its geometry is not stored.
        event->ignore();
        return;
    }
    if (store_) {
        try {
            // The geometry is kept only when the close goes ahead, as Base64 text that the
            // constructor reads back.
            store_->set(kWindowStateKey, QString::fromLatin1(saveGeometry().toBase64()));
        } catch (const std::exception& e) {
            qCWarning(lcModel) << "Could not remember the window's size and place:" << e.what();
        }
    }
    QWidget::closeEvent(event);
}

} // namespace lattiscope

#pragma once

#include "apps/desktop/Examples.h"
#include "apps/desktop/ProjectPersistence.h"
#include "apps/desktop/ShellDialogs.h"
#include "core/engine/Subscription.h"

#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QTimer;
class QVBoxLayout;

namespace lattiscope {

class AccountArea;
class AccountClient;
class Core;
class HeaderBar;
class HealthLog;
class HealthView;
class HostBridge;
class KeyValueStore;
class ScenarioControls;
namespace editor {
class ConnectionsDialog;
class Editor;
class Notification;
class PanelRegistry;
} // namespace editor

// The application window: the header bar over the editor. The editor is built afresh
// whenever the core's project is replaced. Its size, place and maximised state are
// remembered in the store.
class ShellWindow : public QWidget {
public:
    // `panels` outlives the window: the connections dialog is made from it when first opened.
    ShellWindow(Core& core, KeyValueStore* store, const editor::PanelRegistry& panels,
                std::unique_ptr<ShellDialogs> dialogs = {});
    ~ShellWindow() override;

    editor::Editor* editor() const { return editor_; }
    HeaderBar* header() const { return header_; }
    ProjectPersistence& persistence() { return persistence_; }
    ShellDialogs& dialogs() { return *dialogs_; }
    // The autosave could not be read, so the project shown is not the remembered file's:
    // Save asks where, and the user is told once why and where the copy is.
    void startedWithoutTheAutosave(const QString& message);
    // Shows the user's account in the header.
    void showAccount(AccountClient& account, HostBridge& host);
    AccountArea* accountArea() const { return account_; }
    // Replaces the shown project with the file's (or one the user chooses), the shown one
    // saved first if the user wants.
    void load(const std::optional<QString>& file = std::nullopt);
    // Replaces the shown project with a copy of the example's (see ProjectPersistence).
    bool openExample(const QString& file);
    // A first start: says where to begin and offers the examples, above the editor.
    void welcome();
    // Whether the shown project has changes its file does not hold: the title's mark.
    bool unsaved() const { return isWindowModified(); }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void placeOnFirstStart();
    void offerExamples();
    // The shipped examples, looked for once.
    const std::vector<Example>& examples();
    void buildEditor();
    void showProjectName();
    // Kept in the store, so the mark stays true across a restart from the autosave.
    void markUnsaved(bool unsaved);
    // Says which kinds of node the project keeps without their package.
    void tellMissingSchemas();
    void save(bool saveAs);
    void pasteProject(const StoredProject& project);
    // Shows, until an autosave succeeds again, that edits are not being kept.
    void showAutosaveState();
    // Whether the window may close: asked first while the autosave fails.
    bool mayClose();
    void openConnections();
    void showHealth();
    void showRehearsal(bool on);

    Core& core_;
    KeyValueStore* store_;
    std::unique_ptr<ShellDialogs> dialogs_;
    ProjectPersistence persistence_;
    QVBoxLayout* layout_;
    HeaderBar* header_;
    QLabel* autosaveWarning_;
    QLabel* rehearsalBanner_;
    editor::Notification* notes_;
    editor::Editor* editor_ = nullptr;
    AccountArea* account_ = nullptr;
    editor::ConnectionsDialog* connections_ = nullptr; // made once: it keeps the chosen package
    const editor::PanelRegistry& panels_;
    std::unique_ptr<HealthLog> health_;
    std::optional<std::vector<Example>> examples_;
    HealthView* healthView_ = nullptr;
    QTimer* healthLater_;
    ScenarioControls* scenarios_;
    Subscription projectChanged_, settled_, autosaveChanged_, healthChanged_, rehearsal_, heldBack_;
};

} // namespace lattiscope
